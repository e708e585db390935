// The board interface behind the data-acquisition library (cbw.h): one object
// per installed board number. A back end (the simulator today) installs its
// boards here; the library functions check arguments that do not depend on
// the board, poll the clock, manage buffers, and hand the rest to the board.
//
// Every member returns a library return code. The defaults answer as a board
// without that kind of I/O does.
#pragma once

#include "platform/daq/cbw.h"

#include <QDeadlineTimer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Daq {

using SampleBuffer = std::vector<uint16_t>;
using SharedBuffer = std::shared_ptr<SampleBuffer>;

class IBoard {
public:
    virtual ~IBoard();

    virtual QString Name() const = 0;

    // Configuration items (cbGetConfig / cbSetConfig with BOARDINFO or DIGITALINFO).
    virtual int GetConfig(int infoType, int devNum, int item, int* value);
    virtual int SetConfig(int infoType, int devNum, int item, int value);

    virtual int DConfigPort(int port, int direction);
    virtual int DConfigBit(int port, int bit, int direction);
    virtual int DOut(int port, uint16_t value);
    virtual int DBitOut(int portType, int bit, uint16_t value);
    virtual int DIn(int port, uint16_t* value);
    // Plays count words of buffer on port at *rate (the board may adjust it).
    virtual int DOutScan(int port, long count, long* rate, SharedBuffer buffer, int options);

    virtual int AIn(int chan, int range, uint16_t* value);
    // Samples channels lowChan..highChan (or the loaded queue) into buffer.
    virtual int AInScan(int lowChan, int highChan, long count, long* rate, int range,
                        SharedBuffer buffer, int options);
    virtual int ALoadQueue(const short* chans, const short* ranges, int count);
    virtual int APretrig(long* pretrigCount, long* totalCount, long* rate, int range,
                         SharedBuffer buffer, int options);
    virtual int AOut(int chan, int range, uint16_t value);
    virtual int SetTrigger(int trigType, uint16_t low, uint16_t high);

    virtual int TIn(int chan, int scale, float* value, int options);

    virtual int GetIOStatus(short* status, long* curCount, long* curIndex, int function);
    virtual int StopIOBackground(int function);

    // Converter resolution in bits (for the engineering-unit conversions).
    virtual int Resolution() const { return 16; }
};

// Installs a board under a board number (0..99), replacing any board there;
// nullptr removes it.
void InstallBoard(int boardNum, std::shared_ptr<IBoard> board);
// Removes every board.
void RemoveAllBoards();
// The board under a number, or nullptr.
std::shared_ptr<IBoard> Board(int boardNum);

// The library's message for a return code (at most ERRSTRLEN - 1 characters).
QString ErrorMessage(int code);

// Engineering-unit conversions of a 16-bit converter on the ranges the
// server uses (+-10 V, +-5 V, 0..10 V); a bad range gives BADRANGE.
int RangeSpan(int range, double* lo, double* hi);
uint16_t VoltsToCounts(double volts, double lo, double hi, int bits = 16);
double CountsToVolts(uint16_t counts, double lo, double hi, int bits = 16);

// Raw access to a buffer's memory by handle (nullptr for an unknown handle).
SharedBuffer BufferOf(HGLOBAL handle);

// The time-out of one USB transfer to a board: 5 s, the longest a USB 2.0
// device may take to accept a control write's data, and the time-out the
// host stacks give control transfers. A write (cbDOut, cbDBitOut, cbDOutScan,
// cbAOut) that the board has not acknowledged by then is given up and
// returns TIMEOUTERROR.
constexpr int kTransferTimeoutMs = 5000;
// The deadline of the write in progress, by which a board back end ends any
// wait of its own (and then returns TIMEOUTERROR); Forever outside a write.
QDeadlineTimer TransferDeadline();

} // namespace Daq
