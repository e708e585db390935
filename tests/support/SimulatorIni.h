#pragma once
// Simulator.ini text of an instrument whose inputs have no errors of their
// own: tests of other physics append it to their settings, so the channel
// errors the instrument calibration must find do not move their readings.
inline const char* kNoChannelErrorsIni =
    "[ChannelErrors]\r\n"
    "VportVGain=0\r\nVportIHiGain=0\r\nVportILoGain=0\r\nIportVGain=0\r\nIportIHiGain=0\r\nIportILoGain=0\r\n"
    "Sense1Gain=0\r\nSense2Gain=0\r\nSense3Gain=0\r\nSense4Gain=0\r\n"
    "Sense5Gain=0\r\nSense6Gain=0\r\nSense7Gain=0\r\nSense8Gain=0\r\n"
    "TsGain=0\r\nTrGain=0\r\nTtGain=0\r\n";
