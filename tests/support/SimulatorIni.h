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

// The calibration bench: an analyzer whose current command is off by a
// little, the analyzer calibrator cabled to the ports and the sense cable,
// the manual thermocouple calibrator on the desk, no device under test, and
// gain errors of the ports and the first three sense channels. The tests
// append the errors of the further inputs they calibrate.
inline const char* kCalibrationBenchIni =
    "[Analyzer]\r\nNoise=0.0002\r\nNoiseSeed=11\r\nOpAmpOffset=-2.478\r\nICmdSlope=1.004\r\nICmdOffset=0.01\r\n"
    "ServoBase=1.25\r\nServoPerAmp=0.5\r\nExtSupplyVolts=5\r\n"
    "[Channel1]\r\nPresent=False\r\n"
    "[Calibrator]\r\nVolts=10\r\nAmps=4\r\nLoadOhms=102.5\r\n"
    "[TcCalibrator]\r\nType=T\r\nError=0.02\r\n"
    "[ChannelErrors]\r\n"
    "VportVGain=0.3\r\nVportIHiGain=-0.25\r\nVportILoGain=0.2\r\n"
    "IportVGain=-0.3\r\nIportIHiGain=0.35\r\nIportILoGain=-0.2\r\n"
    "Sense1Gain=0.05\r\nSense2Gain=-0.05\r\nSense3Gain=0.1\r\n";
