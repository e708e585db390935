/*
 * Each cb function looks its board up by number in a process-wide registry, checks the arguments
 * that need no knowledge of the board, and forwards the call to that board's IBoard object, whose
 * return code goes back unchanged. Sample buffers live in the same registry under integer handles,
 * and scans receive a shared reference to them rather than the handle. Board writes also run under
 * a per-thread deadline that the back end can read. A caller therefore installs a board and
 * allocates a buffer before it starts a scan, and copies samples in or out through the handle.
 */
#include "platform/daq/cbw.h"
#include "platform/daq/DaqBoard.h"

#include "platform/clock/Clock.h"
#include "common/LargeVector.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace Daq {

IBoard::~IBoard() = default;

// The value pointer is left unwritten, so a caller's variable keeps its old content when
// BADCONFIGITEM comes back.
int IBoard::GetConfig(int, int, int, int*) { return BADCONFIGITEM; }
int IBoard::SetConfig(int, int, int, int) { return BADCONFIGITEM; }
int IBoard::DConfigPort(int, int) { return NOTDIGITALBOARD; }
int IBoard::DConfigBit(int, int, int) { return NOTDIGITALBOARD; }
int IBoard::DOut(int, uint16_t) { return NOTDIGITALBOARD; }
int IBoard::DBitOut(int, int, uint16_t) { return NOTDIGITALBOARD; }
int IBoard::DIn(int, uint16_t*) { return NOTDIGITALBOARD; }
int IBoard::DOutScan(int, long, long*, SharedBuffer, int) { return NOTDIGITALBOARD; }
int IBoard::AIn(int, int, uint16_t*) { return BADADCHAN; }
int IBoard::AInScan(int, int, long, long*, int, SharedBuffer, int) { return BADADCHAN; }
int IBoard::ALoadQueue(const short*, const short*, int) { return BADADCHAN; }
int IBoard::APretrig(long*, long*, long*, int, SharedBuffer, int) { return BADADCHAN; }
int IBoard::AOut(int, int, uint16_t) { return BADDACHAN; }
int IBoard::SetTrigger(int, uint16_t, uint16_t) { return BADTRIGTYPE; }
int IBoard::TIn(int, int, float*, int) { return NOTEMPCHANS; }
// Unlike the other defaults this one succeeds: a board without background work reports itself
// idle, so a loop that polls until IDLE ends on its first pass. The index is -1 because 0 would be
// a valid buffer position.
int IBoard::GetIOStatus(short* status, long* curCount, long* curIndex, int) {
    if (status) *status = IDLE;
    if (curCount) *curCount = 0;
    if (curIndex) *curIndex = -1;
    return NOERRORS;
}
// With nothing running in the background, a stop has nothing to do and counts as success, so
// callers can stop unconditionally.
int IBoard::StopIOBackground(int) { return NOERRORS; }

namespace {

struct Registry {
    std::map<int, std::shared_ptr<IBoard>> boards;
    std::map<HGLOBAL, SharedBuffer> buffers;
    // Incremented before use, so the first handle is 0x1001. Handles are not reused after a free,
    // and 0 stays reserved as cbWinBufAlloc's failure value.
    HGLOBAL nextHandle = 0x1000;
};

// The registry is built on first use, so a board may be installed even during static
// initialisation of another source file.
Registry& Reg() {
    static Registry r;
    return r;
}

} // namespace

void InstallBoard(int boardNum, std::shared_ptr<IBoard> board) {
    if (board)
        Reg().boards[boardNum] = std::move(board);
    else
        Reg().boards.erase(boardNum);
}

void RemoveAllBoards() { Reg().boards.clear(); }

// Returns an owning copy: a caller that holds it keeps the board alive even if InstallBoard or
// RemoveAllBoards drops it from the registry meanwhile.
std::shared_ptr<IBoard> Board(int boardNum) {
    auto it = Reg().boards.find(boardNum);
    return it == Reg().boards.end() ? nullptr : it->second;
}

namespace {
// One deadline per thread, so writes running in different threads do not shorten or clear each
// other's time-out.
thread_local QDeadlineTimer transferDeadline(QDeadlineTimer::Forever);

// One write to a board: its transfer's deadline holds while it runs.
class Transfer {
public:
    // The time-out counts from construction, so create the object right before the board call.
    Transfer() { transferDeadline = QDeadlineTimer(kTransferTimeoutMs); }
    // Resets to Forever and does not restore an earlier deadline, so Transfers must not be nested
    // on one thread: the inner one would end the outer one's time limit.
    ~Transfer() { transferDeadline = QDeadlineTimer(QDeadlineTimer::Forever); }
    // A copy would clear the deadline when it was destroyed, while the original write was still
    // running.
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
};
} // namespace

// Must be read on the thread that made the cb call; a back end's worker thread would see its own
// value, Forever, and has to be handed the deadline.
QDeadlineTimer TransferDeadline() { return transferDeadline; }

SharedBuffer BufferOf(HGLOBAL handle) {
    auto it = Reg().buffers.find(handle);
    return it == Reg().buffers.end() ? nullptr : it->second;
}

QString ErrorMessage(int code) {
    static const QHash<int, const char*> texts = {
        {NOERRORS, "No error has occurred."},
        {BADBOARD, "Invalid board number."},
        {DEADDIGITALDEV, "Digital I/O device is not responding."},
        {BADPORTNUM, "Invalid digital port number."},
        {BADBITNUMBER, "Invalid digital bit number."},
        {BADRANGE, "Invalid A/D range."},
        {BADADCHAN, "Invalid A/D channel."},
        {BADCOUNT, "Invalid sample count."},
        {BADDACHAN, "Invalid D/A channel."},
        {BADRATE, "Invalid sample rate."},
        {NOTENOUGHMEM, "Not enough memory."},
        {BADDIRECTION, "Invalid digital port direction."},
        {NOTDIGITALCONF, "Digital port not configured."},
        {BADBUFFER, "Invalid buffer."},
        {BADTRIGTYPE, "Invalid trigger type."},
        {BADMEMHANDLE, "Invalid memory handle."},
        {ALREADYACTIVE, "A background process is already active."},
        {CFGFILENOTFOUND, "Configuration file not found."},
        {INVALIDCONFIG, "Invalid configuration."},
        {NOTDIGITALBOARD, "Board has no digital I/O."},
        {BADOPTION, "Invalid option for this function."},
        {BADTEMPCHAN, "Invalid temperature channel."},
        {BADTRIGTHRESHOLD, "Invalid trigger threshold."},
        {BADCONFIGTYPE, "Invalid configuration type."},
        {BADCONFIGITEM, "Invalid configuration item."},
        {OPENCONNECTION, "Open connection to the device."},
        {BADQUEUESIZE, "Invalid channel queue size."},
        {DIGCONFIGERR, "Digital port configuration failed."},
        {BADSCALE, "Invalid temperature scale."},
        {NOQUEUE, "No channel queue loaded."},
        {NOTEMPCHANS, "Board has no temperature inputs."},
        {OUTOFRANGE, "Value out of range."},
        {USBCOMMERR, "USB communication error."},
        {TIMEOUTERROR, "Device did not respond in time."},
        {OPENTHERMOCOUPLE, "Open thermocouple detected."},
    };
    auto it = texts.find(code);
    QString t = it == texts.end() ? QStringLiteral("Unknown error code %1.").arg(code)
                                  : QString::fromLatin1(it.value());
    // Leaves room for the terminating NUL in a caller's buffer of ERRSTRLEN bytes.
    return t.left(ERRSTRLEN - 1);
}

// On BADRANGE neither lo nor hi is written, so callers must test the return code before using
// them.
int RangeSpan(int range, double* lo, double* hi) {
    switch (range) {
    case BIP10VOLTS: *lo = -10.0; *hi = 10.0; return NOERRORS;
    case BIP5VOLTS: *lo = -5.0; *hi = 5.0; return NOERRORS;
    case UNI10VOLTS: *lo = 0.0; *hi = 10.0; return NOERRORS;
    default: return BADRANGE;
    }
}

// The span is divided into 2^bits steps and the result rounded to the nearest one. With 16 bits on
// +-10 V, 0 V gives 10 / 20 * 65536 = 32768. The result must fit 16 bits, so bits may be at most
// 16.
uint16_t VoltsToCounts(double volts, double lo, double hi, int bits) {
    const double full = double((1 << bits) - 1);
    double c = std::floor((volts - lo) / (hi - lo) * (full + 1.0) + 0.5);
    if (c < 0) c = 0;
    // The upper end of the range lands one past the last code: +10 V gives 65536, which is cut to
    // 65535. Clamping must come before the cast, because converting an out-of-range double to
    // uint16_t is undefined.
    if (c > full) c = full;
    return uint16_t(c);
}

// Uses the same step as VoltsToCounts, so 32768 on +-10 V returns 0 V. The top code 65535 gives
// about 9.9997 V, one step below the upper end.
double CountsToVolts(uint16_t counts, double lo, double hi, int bits) {
    return lo + double(counts) * (hi - lo) / double(1 << bits);
}

} // namespace Daq

using namespace Daq;

namespace {

int WithBoard(int boardNum, std::shared_ptr<IBoard>& b) {
    b = Board(boardNum);
    return b ? NOERRORS : BADBOARD;
}

// Declares a local named board in the calling function and returns from that function when the
// number is unknown. Use it once per function, as a statement of its own; the local keeps the
// board alive until the function returns.
#define BOARD_OR_FAIL(num)                                 \
    std::shared_ptr<IBoard> board;                         \
    if (int rc__ = WithBoard((num), board); rc__ != NOERRORS) return rc__

} // namespace

int cbDeclareRevision(float* revNum) { return revNum ? NOERRORS : BADOPTION; }

// The modes are only checked for range and not stored; errors are reported through return codes
// whichever mode is passed.
int cbErrHandling(int errReporting, int errHandling) {
    if (errReporting < DONTPRINT || errReporting > PRINTALL) return BADOPTION;
    if (errHandling < DONTSTOP || errHandling > STOPALL) return BADOPTION;
    return NOERRORS;
}

// The caller's buffer must hold ERRSTRLEN bytes. Unknown codes also succeed, with a text that
// contains the number.
int cbGetErrMsg(int errCode, char* errMsg) {
    if (!errMsg) return BADBUFFER;
    const QByteArray t = ErrorMessage(errCode).toLatin1();
    const int n = std::min<int>(t.size(), ERRSTRLEN - 1);
    std::memcpy(errMsg, t.constData(), size_t(n));
    errMsg[n] = '\0';
    return NOERRORS;
}

int cbGetBoardName(int boardNum, char* boardName) {
    if (!boardName) return BADBUFFER;
    // Cleared before the board checks, so a caller that ignores BADBOARD reads an empty name
    // instead of old memory.
    boardName[0] = '\0';
    if (boardNum < 0 || boardNum > 99) return BADBOARD;
    BOARD_OR_FAIL(boardNum);
    const QByteArray n = board->Name().toLatin1();
    const int len = std::min<int>(n.size(), BOARDNAMELEN - 1);
    std::memcpy(boardName, n.constData(), size_t(len));
    boardName[len] = '\0';
    return NOERRORS;
}

// The board is checked before the pointer, so an unknown board number is reported as BADBOARD even
// when configVal is null.
int cbGetConfig(int infoType, int boardNum, int devNum, int configItem, int* configVal) {
    BOARD_OR_FAIL(boardNum);
    if (!configVal) return BADBUFFER;
    return board->GetConfig(infoType, devNum, configItem, configVal);
}

int cbSetConfig(int infoType, int boardNum, int devNum, int configItem, int configVal) {
    BOARD_OR_FAIL(boardNum);
    return board->SetConfig(infoType, devNum, configItem, configVal);
}

int cbDConfigPort(int boardNum, int portNum, int direction) {
    BOARD_OR_FAIL(boardNum);
    if (direction != DIGITALOUT && direction != DIGITALIN) return BADDIRECTION;
    return board->DConfigPort(portNum, direction);
}

int cbDConfigBit(int boardNum, int portNum, int bitNum, int direction) {
    BOARD_OR_FAIL(boardNum);
    if (direction != DIGITALOUT && direction != DIGITALIN) return BADDIRECTION;
    return board->DConfigBit(portNum, bitNum, direction);
}

int cbDOut(int boardNum, int portNum, uint16_t dataValue) {
    BOARD_OR_FAIL(boardNum);
    // The object must have a name: it then lives until DOut has returned. An unnamed temporary
    // would be destroyed at the semicolon and the write would run without a deadline.
    Transfer t;
    return board->DOut(portNum, dataValue);
}

int cbDBitOut(int boardNum, int portType, int bitNum, uint16_t bitValue) {
    BOARD_OR_FAIL(boardNum);
    if (bitNum < 0) return BADBITNUMBER;
    Transfer t;
    // Any nonzero value becomes 1, so boards see only 0 or 1. The upper limit of the bit number is
    // left to the board, which knows its ports.
    return board->DBitOut(portType, bitNum, bitValue ? 1 : 0);
}

// Reads open no Transfer, so TransferDeadline stays Forever while the board's DIn runs.
int cbDIn(int boardNum, int portNum, uint16_t* dataValue) {
    BOARD_OR_FAIL(boardNum);
    if (!dataValue) return BADBUFFER;
    return board->DIn(portNum, dataValue);
}

int cbDOutScan(int boardNum, int portNum, long count, long* rate, HGLOBAL memHandle, int options) {
    BOARD_OR_FAIL(boardNum);
    SharedBuffer buf = BufferOf(memHandle);
    if (!buf) return BADMEMHANDLE;
    // Counts are in 16-bit samples: a buffer of 1000 points accepts a count of 1000 and refuses
    // 1001.
    if (count <= 0 || size_t(count) > buf->size()) return BADCOUNT;
    if (!rate || *rate <= 0) return BADRATE;
    // Covers only the DOutScan call itself; output that goes on in the background after it returns
    // is no longer under this deadline.
    Transfer t;
    // The board receives its own reference, so the samples stay valid even if the caller frees the
    // handle during the scan.
    return board->DOutScan(portNum, count, rate, std::move(buf), options);
}

int cbAIn(int boardNum, int chan, int range, uint16_t* dataValue) {
    BOARD_OR_FAIL(boardNum);
    if (!dataValue) return BADBUFFER;
    return board->AIn(chan, range, dataValue);
}

int cbAInScan(int boardNum, int lowChan, int highChan, long count, long* rate, int range,
              HGLOBAL memHandle, int options) {
    BOARD_OR_FAIL(boardNum);
    SharedBuffer buf = BufferOf(memHandle);
    if (!buf) return BADMEMHANDLE;
    if (count <= 0 || size_t(count) > buf->size()) return BADCOUNT;
    if (!rate || *rate <= 0) return BADRATE;
    // The channel order and range are not checked here; the board has to judge lowChan and
    // highChan itself.
    return board->AInScan(lowChan, highChan, count, rate, range, std::move(buf), options);
}

int cbALoadQueue(int boardNum, const short* chanArray, const short* gainArray, int numChans) {
    BOARD_OR_FAIL(boardNum);
    if (numChans < 0) return BADQUEUESIZE;
    // An empty queue may come with null arrays, so a board must not read them when the count is 0.
    if (numChans > 0 && (!chanArray || !gainArray)) return BADBUFFER;
    return board->ALoadQueue(chanArray, gainArray, numChans);
}

int cbAPretrig(int boardNum, int lowChan, int highChan, long* pretrigCount, long* totalCount,
               long* rate, int range, HGLOBAL memHandle, int options) {
    BOARD_OR_FAIL(boardNum);
    SharedBuffer buf = BufferOf(memHandle);
    if (!buf) return BADMEMHANDLE;
    // The pointers are tested before they are read, and the total must exceed the pretrigger part:
    // with a total of 1000, a pretrigger count of 999 passes and 1000 gives BADCOUNT.
    if (!pretrigCount || !totalCount || *totalCount <= 0 || *pretrigCount < 0 ||
        *pretrigCount >= *totalCount || size_t(*totalCount) > buf->size())
        return BADCOUNT;
    if (!rate || *rate <= 0) return BADRATE;
    (void)lowChan;
    (void)highChan;
    return board->APretrig(pretrigCount, totalCount, rate, range, std::move(buf), options);
}

int cbAOut(int boardNum, int chan, int range, uint16_t dataValue) {
    BOARD_OR_FAIL(boardNum);
    Transfer t;
    return board->AOut(chan, range, dataValue);
}

int cbSetTrigger(int boardNum, int trigType, uint16_t lowThreshold, uint16_t highThreshold) {
    BOARD_OR_FAIL(boardNum);
    return board->SetTrigger(trigType, lowThreshold, highThreshold);
}

int cbFromEngUnits(int boardNum, int range, float engUnits, uint16_t* dataVal) {
    BOARD_OR_FAIL(boardNum);
    if (!dataVal) return BADBUFFER;
    double lo, hi;
    // Returning here leaves the caller's output value unchanged. The board is needed for its
    // resolution: 0 V on +-10 V is 32768 at 16 bits but 2048 at 12.
    if (int rc = RangeSpan(range, &lo, &hi); rc != NOERRORS) return rc;
    *dataVal = VoltsToCounts(engUnits, lo, hi, board->Resolution());
    return NOERRORS;
}

int cbToEngUnits(int boardNum, int range, uint16_t dataVal, float* engUnits) {
    BOARD_OR_FAIL(boardNum);
    if (!engUnits) return BADBUFFER;
    double lo, hi;
    if (int rc = RangeSpan(range, &lo, &hi); rc != NOERRORS) return rc;
    *engUnits = float(CountsToVolts(dataVal, lo, hi, board->Resolution()));
    return NOERRORS;
}

int cbTIn(int boardNum, int chan, int scale, float* tempValue, int options) {
    BOARD_OR_FAIL(boardNum);
    if (!tempValue) return BADBUFFER;
    // This range test relies on CELSIUS being the lowest scale code and KELVIN the highest.
    if (scale < CELSIUS || scale > KELVIN) return BADSCALE;
    return board->TIn(chan, scale, tempValue, options);
}

int cbGetIOStatus(int boardNum, short* status, long* curCount, long* curIndex, int functionType) {
    // A status poll takes time on the bus; under the virtual clock it moves
    // time on so that busy polls end.
    Clock::PollStep();
    // Time has already moved when the checks run, so a polling loop with its own time limit ends
    // even if every poll fails. At 0.001 s a step, a limit of one second takes about 1000 polls.
    BOARD_OR_FAIL(boardNum);
    if (!status || !curCount || !curIndex) return BADBUFFER;
    return board->GetIOStatus(status, curCount, curIndex, functionType);
}

int cbStopIOBackground(int boardNum, int functionType) {
    BOARD_OR_FAIL(boardNum);
    return board->StopIOBackground(functionType);
}

int cbDisableEvent(int boardNum, int) {
    BOARD_OR_FAIL(boardNum);
    return NOERRORS;
}

// The size is in samples, not bytes. Callers must test for 0, which stands for a bad size as well
// as for memory running out.
HGLOBAL cbWinBufAlloc(long numPoints) {
    if (numPoints <= 0) return 0;
    try {
        auto buf = std::make_shared<SampleBuffer>(Large::Zeroed<uint16_t>(size_t(numPoints)));
        Registry& r = Reg();
        // Both the allocation and the map insertion may throw; if the insertion does, this number
        // is merely skipped and the buffer is released.
        const HGLOBAL h = ++r.nextHandle;
        r.buffers[h] = std::move(buf);
        return h;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int cbWinBufFree(HGLOBAL memHandle) {
    auto& bufs = Reg().buffers;
    auto it = bufs.find(memHandle);
    // A second free of the same handle ends here, as its number is not given out again.
    if (it == bufs.end()) return BADMEMHANDLE;
    bufs.erase(it);   // a scan still filling it keeps its own reference
    return NOERRORS;
}

int cbWinArrayToBuf(const uint16_t* dataArray, HGLOBAL memHandle, long firstPoint, long count) {
    SharedBuffer buf = BufferOf(memHandle);
    if (!buf) return BADMEMHANDLE;
    if (!dataArray) return BADBUFFER;
    // The signs are tested first, so the casts to size_t keep their values. The end may touch the
    // buffer's end: with 100 points and firstPoint 90, a count of 10 passes and 11 fails without
    // copying anything.
    if (firstPoint < 0 || count < 0 || size_t(firstPoint) + size_t(count) > buf->size())
        return BADCOUNT;
    std::copy(dataArray, dataArray + count, buf->begin() + firstPoint);
    return NOERRORS;
}

// firstPoint offsets the buffer only; samples land in dataArray from index 0, and it must have
// room for count of them.
int cbWinBufToArray(HGLOBAL memHandle, uint16_t* dataArray, long firstPoint, long count) {
    SharedBuffer buf = BufferOf(memHandle);
    if (!buf) return BADMEMHANDLE;
    if (!dataArray) return BADBUFFER;
    if (firstPoint < 0 || count < 0 || size_t(firstPoint) + size_t(count) > buf->size())
        return BADCOUNT;
    std::copy(buf->begin() + firstPoint, buf->begin() + firstPoint + count, dataArray);
    return NOERRORS;
}
