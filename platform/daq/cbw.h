// The data-acquisition library: the functions, argument values, buffers and
// return codes the server uses, with the library's own names. Every call goes
// to the board registered under its board number (DaqBoard.h); a board number
// with no board behind it fails with BADBOARD, as the library does when no
// board is installed under that number.
//
// Buffers (cbWinBufAlloc) hold 16-bit samples; a handle is a nonzero number.
// A background scan keeps the memory it fills alive even when the handle is
// freed while the scan runs.
#pragma once

#include <cstdint>

using HGLOBAL = intptr_t;

// Return codes.
enum : int {
    NOERRORS = 0,
    BADBOARD = 1,
    DEADDIGITALDEV = 2,
    BADPORTNUM = 4,
    BADBITNUMBER = 6,
    BADRANGE = 7,
    BADADCHAN = 8,
    BADCOUNT = 10,
    BADDACHAN = 11,
    BADRATE = 12,
    NOTENOUGHMEM = 13,
    BADDIRECTION = 18,
    NOTDIGITALCONF = 19,
    BADBUFFER = 30,
    BADTRIGTYPE = 31,
    BADMEMHANDLE = 32,
    CFGFILENOTFOUND = 36,
    INVALIDCONFIG = 38,
    NOTDIGITALBOARD = 41,
    BADOPTION = 49,
    BADTEMPCHAN = 52,
    BADTRIGTHRESHOLD = 59,
    BADCONFIGTYPE = 61,
    BADCONFIGITEM = 62,
    OPENCONNECTION = 64,
    BADQUEUESIZE = 71,
    DIGCONFIGERR = 80,
    BADSCALE = 103,
    NOQUEUE = 108,
    NOTEMPCHANS = 114,
    OUTOFRANGE = 125,
    USBCOMMERR = 160,
    ALREADYACTIVE = 35,
    TIMEOUTERROR = 165,
    OPENTHERMOCOUPLE = -23,
};

constexpr int ERRSTRLEN = 50;       // the message buffer the server passes
constexpr int BOARDNAMELEN = 25;

// Digital port types and directions.
enum : int {
    AUXPORT = 1,
    FIRSTPORTA = 10, FIRSTPORTB = 11, FIRSTPORTCL = 12, FIRSTPORTCH = 13,
    SECONDPORTA = 14, SECONDPORTB = 15, SECONDPORTCL = 16, SECONDPORTCH = 17,
};
enum : int { DIGITALOUT = 1, DIGITALIN = 2 };

// Ranges.
enum : int { BIP5VOLTS = 0, BIP10VOLTS = 1, UNI10VOLTS = 100 };

// Scan options.
enum : int {
    FOREGROUND = 0,
    BACKGROUND = 0x0001,
    CONVERTDATA = 0x0008,
    WORDXFER = 0x0100,
    EXTTRIGGER = 0x4000,
};

// Trigger types.
enum : int { TRIGABOVE = 0, TRIGBELOW = 1, TRIG_POS_EDGE = 10, TRIG_NEG_EDGE = 13 };

// Background functions and status.
enum : int { AIFUNCTION = 1, AOFUNCTION = 2, DIFUNCTION = 3, DOFUNCTION = 4 };
enum : int { IDLE = 0, RUNNING = 1 };

// Temperature scales.
enum : int { CELSIUS = 0, FAHRENHEIT = 1, KELVIN = 2 };

// Error handling.
enum : int { DONTPRINT = 0, PRINTWARNINGS = 1, PRINTFATAL = 2, PRINTALL = 3 };
enum : int { DONTSTOP = 0, STOPFATAL = 1, STOPALL = 2 };

// Configuration.
enum : int { GLOBALINFO = 1, BOARDINFO = 2, DIGITALINFO = 3 };
enum : int {
    BIBOARDTYPE = 1, BINUMADCHANS = 7, BINUMDACHANS = 13, BIDINUMDEVS = 9,
    BIADRES = 291, BIDACRES = 292, BIADCSETTLETIME = 283,
    DIDEVTYPE = 2, DIINMASK = 4, DIOUTMASK = 5, DINUMBITS = 6, DICONFIG = 7,
};

int cbDeclareRevision(float* revNum);
int cbErrHandling(int errReporting, int errHandling);
int cbGetErrMsg(int errCode, char* errMsg);
int cbGetBoardName(int boardNum, char* boardName);
int cbGetConfig(int infoType, int boardNum, int devNum, int configItem, int* configVal);
int cbSetConfig(int infoType, int boardNum, int devNum, int configItem, int configVal);

int cbDConfigPort(int boardNum, int portNum, int direction);
int cbDConfigBit(int boardNum, int portNum, int bitNum, int direction);
int cbDOut(int boardNum, int portNum, uint16_t dataValue);
int cbDBitOut(int boardNum, int portType, int bitNum, uint16_t bitValue);
int cbDIn(int boardNum, int portNum, uint16_t* dataValue);
int cbDOutScan(int boardNum, int portNum, long count, long* rate, HGLOBAL memHandle, int options);

int cbAIn(int boardNum, int chan, int range, uint16_t* dataValue);
int cbAInScan(int boardNum, int lowChan, int highChan, long count, long* rate, int range,
              HGLOBAL memHandle, int options);
int cbALoadQueue(int boardNum, const short* chanArray, const short* gainArray, int numChans);
int cbAPretrig(int boardNum, int lowChan, int highChan, long* pretrigCount, long* totalCount,
               long* rate, int range, HGLOBAL memHandle, int options);
int cbAOut(int boardNum, int chan, int range, uint16_t dataValue);
int cbSetTrigger(int boardNum, int trigType, uint16_t lowThreshold, uint16_t highThreshold);
int cbFromEngUnits(int boardNum, int range, float engUnits, uint16_t* dataVal);
int cbToEngUnits(int boardNum, int range, uint16_t dataVal, float* engUnits);

int cbTIn(int boardNum, int chan, int scale, float* tempValue, int options);

int cbGetIOStatus(int boardNum, short* status, long* curCount, long* curIndex, int functionType);
int cbStopIOBackground(int boardNum, int functionType);
int cbDisableEvent(int boardNum, int eventType);

HGLOBAL cbWinBufAlloc(long numPoints);
int cbWinBufFree(HGLOBAL memHandle);
int cbWinArrayToBuf(const uint16_t* dataArray, HGLOBAL memHandle, long firstPoint, long count);
int cbWinBufToArray(HGLOBAL memHandle, uint16_t* dataArray, long firstPoint, long count);
