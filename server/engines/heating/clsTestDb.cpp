/*
 * Turns the text listing of resistance tests into nested one-based arrays, in one of three shapes
 * chosen by a record type. GetRecords checks the request, reads the file and hands its lines to
 * RecordsOfLines, which picks the parser and turns any standard exception into a false result with
 * empty data. Run is the delayed way in: it stores a request and starts a ticker, and the tick
 * carries the request out once and passes the answer to RaiseCompleted. The parsers share the
 * small line and field helpers, so a change to one of those affects several record types.
 */
#include "server/engines/heating/clsTestDb.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "interface/generated/Enums.h"
#include "server/core/ServerState.h"
#include "server/core/config/modFiles.h"
#include "server/core/modUtils.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

// Compared for equality with whole lines, so a line with fewer or more dashes, or with a trailing
// blank, is not a separator.
const QString kSeparator = QString(75, QLatin1Char('-'));
constexpr int kMaxDetails = 24;

QString Describe(const std::exception& e) {
    if (auto* v = dynamic_cast<const VBError*>(&e)) return v->Description();
    return QString::fromLocal8Bit(e.what());
}

// The lines of a file with a reading position; reading past the end is the
// read fault of a sequential file.
class LineReader {
public:
    // Keeps a reference, not a copy, so the list must outlive the reader.
    explicit LineReader(const QStringList& lines) : lines_(lines) {}
    bool Eof() const { return pos_ >= lines_.size(); }
    // The fault thrown here travels up to RecordsOfLines, so a file that ends inside a test block
    // gives no records at all, not the blocks read so far.
    const QString& Next() {
        if (Eof()) throw VBError(62, QString(), QStringLiteral("Input past end of file"));
        return lines_[pos_++];
    }

private:
    const QStringList& lines_;
    qsizetype pos_ = 0;
};

// A text's number as a Single; nullopt when it is a number no Single (or no
// Double: Val overflows) holds, which only a damaged line carries.
std::optional<float> SingleOf(const QString& text) {
    double v = 0.0;
    try {
        v = VB::Val(text);
    } catch (const VBError&) {
        return std::nullopt;
    }
    // The range is tested before the cast, because converting a Double outside the range of a
    // Single is undefined in C++. A value such as 1E39 is therefore reported as no value.
    if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max())) return std::nullopt;
    return float(v);
}

// Field k (1-based) of a "|"-separated line as a Single; nullopt when the
// field is missing, empty, or a number no Single holds.
std::optional<float> Field(const QStringList& fields, int k) {
    if (k < 1 || k > fields.size()) return std::nullopt;
    const QString f = fields[k - 1].trimmed();
    // A blank field is reported as missing and not as a number, which lets RowData keep the value
    // of an earlier row.
    if (f.isEmpty()) return std::nullopt;
    return SingleOf(f);
}

// The value of a labelled line: the trimmed text after the label (found
// without regard to case), or the text from the 12th character on.
QString LabelValue(const QString& line, const QString& label) {
    // The fallback suits the fixed layout, where the labels in use are 12 characters wide with the
    // colon last: if the colon is missing, the text from its column on is still found.
    const int k = line.indexOf(label, 0, Qt::CaseInsensitive);
    if (k >= 0) return line.mid(k + label.size()).trimmed();
    return line.mid(11).trimmed();
}

bool IsPowerLine(const QString& line) { return line.contains(QLatin1String("POWER:"), Qt::CaseInsensitive); }

// The serial-number and air-flow line.
bool ParseSerialWind(const QString& line, float& speed, bool& metric, QString& serial) {
    metric = false;
    const QString windLabel = QStringLiteral("Wind       :");
    // Both labels must stand on the same line, in exactly this spelling. TestBlocks relies on a
    // false result here to go on looking for the line.
    if (!line.contains(QLatin1String("S/N:")) || !line.contains(windLabel)) return false;
    const int start = line.indexOf(windLabel) + windLabel.size();
    if (line.contains(QLatin1String("still air")) || line.contains(QLatin1String("no air")) ||
        line.contains(QLatin1String("none"))) {
        speed = 0.0f;
    } else {
        // Feet are tried first, and metric is set only when "ft/" is absent. "Wind       : 2.5 m/s
        // S/N: A7" gives speed 2.5, metric true and the serial " A7".
        QString unit = QStringLiteral("ft/");
        if (!line.contains(unit)) {
            unit = QStringLiteral("m/");
            metric = true;
        }
        // The search starts after the wind label, so a unit text that stands only before it does
        // not count and the line is refused.
        const int u = line.indexOf(unit, start, Qt::CaseInsensitive);
        if (u < 0) return false;
        const auto v = SingleOf(line.mid(start, u - start));
        if (!v) return false;
        speed = *v;
    }
    const int sn = line.indexOf(QLatin1String("S/N:"), 0, Qt::CaseInsensitive);
    // Takes all the rest of the line without trimming it, leading blank included.
    serial = line.mid(sn + 4);
    return true;
}

VBArray DetailOf(const QString& line) {
    const QStringList f = line.split(QLatin1Char('|'));
    // Fields that are blank or unreadable leave their entries empty, so a row without any numbers
    // still gives a full-sized record.
    VBArray rec = VBArray::Variants(1, kDbResistMaxFlds);
    if (auto v = Field(f, 1)) rec.at<Variant>(kDbResistCh) = Variant(*v);
    const char* types[3] = {"R", "S", "T"};
    // Fields 5 to 7 are three columns for one reading, and the column that is filled gives the
    // type letter. A row with 85 in field 6 alone gets type S and value 85; if several are filled,
    // the last one wins.
    for (int k = 5; k <= 7; ++k)
        if (auto v = Field(f, k)) {
            rec.at<Variant>(kDbResistTcType) = Variant(QString::fromLatin1(types[k - 5]));
            rec.at<Variant>(kDbResistTc) = Variant(*v);
        }
    if (auto v = Field(f, 8)) rec.at<Variant>(kDbResistIRjx) = Variant(*v);
    if (auto v = Field(f, 9)) rec.at<Variant>(kDbResistARjx) = Variant(*v);
    return rec;
}

// Shifts zero-based items to one-based entries. An empty list asks for the bounds 1 to 0, so
// callers that want an Empty result instead test for that first.
VBArray ToArray(const std::vector<Variant>& items) {
    VBArray a = VBArray::Variants(1, int(items.size()));
    for (size_t i = 0; i < items.size(); ++i) a.at<Variant>(int(i + 1)) = items[i];
    return a;
}

// Record type 0: the test blocks.
Variant TestBlocks(const QStringList& lines) {
    LineReader in(lines);
    std::vector<Variant> blocks;
    // Set when the search for the serial-number line ran into the next separator. The reader
    // cannot step back, so this flag stands for the line already consumed.
    bool pendingSeparator = false;
    for (;;) {
        bool found = pendingSeparator;
        pendingSeparator = false;
        while (!found && !in.Eof())
            if (in.Next() == kSeparator) {
                found = true;
                break;
            }
        if (!found) break;
        // The place is taken before the block is parsed and filled at the end of the loop, so the
        // position of a block in the result matches its order in the file even when an earlier one
        // cannot be read.
        blocks.emplace_back();
        VBArray rec = VBArray::Variants(1, 13);
        rec.at<Variant>(9) = Variant(false);
        QString line = in.Next();
        // A line containing "test" means the block has no title of its own. Otherwise the line is
        // the title, and the line after it is read and dropped.
        if (line.contains(QLatin1String("test"), Qt::CaseInsensitive)) {
            rec.at<Variant>(1) = Variant(QString());
        } else {
            rec.at<Variant>(1) = Variant(line.trimmed());
            in.Next();
        }
        // The labelled lines up to the serial-number and air-flow line: the
        // first three give the recalibration, calibration and sense-current
        // texts; a block with more calibration lines (one per active
        // channel) is read all the same.
        const QString labels[3] = {QStringLiteral("Recal      :"), QStringLiteral("Calib      :"),
                                   QStringLiteral("Sense I    :")};
        float speed = 0.0f;
        bool metric = false;
        QString serial;
        bool parsed = false;
        int labelled = 0;
        for (;;) {
            line = in.Next();
            if (ParseSerialWind(line, speed, metric, serial)) {
                parsed = true;
                break;
            }
            // The search gives up at a separator, at a table header, or after 11 lines, so the
            // serial-number line can be at most the twelfth one read here.
            if (line == kSeparator || line.contains(QLatin1String("Ch#")) || labelled >= 8 + 3) break;
            // The first three lines go to entries 2, 3 and 4 by position; a line without the
            // expected label is still stored through the fallback of LabelValue.
            if (labelled < 3) rec.at<Variant>(2 + labelled) = Variant(LabelValue(line, labels[labelled]));
            ++labelled;
        }
        if (!parsed) {
            // The block stays empty at its position; a separator that ended
            // the search starts the next block.
            pendingSeparator = line == kSeparator;
            continue;
        }
        rec.at<Variant>(6) = Variant(speed);
        rec.at<Variant>(7) = Variant(serial);
        // The channel table.
        std::vector<Variant> details;
        bool tableRead = false;
        line = in.Next();
        if (line.contains(QLatin1String("Ch#"))) {
            line = in.Next();
            const QStringList f = line.split(QLatin1Char('|'));
            // The first row has to supply the values for the whole block, so its first four fields
            // must all be readable. Otherwise the table counts as not read and entries 10 to 12
            // stay empty.
            const bool complete = Field(f, 1) && Field(f, 2) && Field(f, 3) && Field(f, 4);
            if (!line.contains(QLatin1String("[[")) && complete) {
                rec.at<Variant>(10) = Variant(*Field(f, 2));
                rec.at<Variant>(11) = Variant(*Field(f, 3));
                rec.at<Variant>(12) = Variant(*Field(f, 4));
                tableRead = true;
                // Starts with the row already in line, so the first row gives both the block
                // values above and the first detail record.
                for (;;) {
                    if (IsPowerLine(line)) {
                        // The power line adds an empty closing item, so a table of 3 rows gives 4
                        // items.
                        details.emplace_back();
                        break;
                    }
                    details.emplace_back(DetailOf(line));
                    // Bounds the table when no power line follows. The check comes before the next
                    // read, so line still holds the last row taken.
                    if (int(details.size()) >= kMaxDetails) break;
                    line = in.Next();
                }
            }
        }
        rec.at<Variant>(9) = Variant(tableRead);
        // Here line is the one at which the table reading stopped: the power line of a complete
        // table, or else the line that was not accepted.
        rec.at<Variant>(8) = Variant(line.trimmed());
        rec.at<Variant>(13) = Variant(ToArray(details));
        line = in.Next();
        rec.at<Variant>(5) = Variant(LabelValue(line, QStringLiteral("Meas. Delay:")));
        blocks.back() = Variant(std::move(rec));
    }
    if (blocks.empty()) return Variant();
    return Variant(ToArray(blocks));
}

// Record type 3: the lines with the detail marker.
Variant MarkedLines(const QStringList& lines) {
    // Gives one record for each input line, with its text and a flag. The header line and the line
    // that ends the table are not flagged: "Ch#", a row and "POWER:" give false, true, false.
    std::vector<Variant> out;
    bool marker = false;
    for (const QString& line : lines) {
        bool mark = false;
        if (line.contains(QLatin1String("Ch#"))) marker = true;
        else if (IsPowerLine(line) || line == kSeparator) marker = false;
        else mark = marker;
        VBArray rec = VBArray::Variants(1, 2);
        rec.at<Variant>(1) = Variant(line);
        rec.at<Variant>(2) = Variant(mark);
        out.emplace_back(std::move(rec));
    }
    if (out.empty()) return Variant();
    return Variant(ToArray(out));
}

// Record type 4: the lines and one record per channel row.
Variant RowData(const QStringList& lines) {
    if (lines.isEmpty()) return Variant();
    VBArray all = VBArray::Strings(1, int(lines.size()));
    std::vector<Variant> rows;
    bool table = false;
    float speed = 0.0f;
    bool metric = false;
    // Carried down from row to row: when field 2 or 9 is blank, the record takes the last value
    // seen. Rows with 10, blank and 20 in field 2 give 10, 10 and 20. A new table does not reset
    // them.
    float lastPower = 0.0f, lastR = 0.0f;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        all.at<QString>(int(i + 1)) = line;
        if (line.contains(QLatin1String("Ch#"))) {
            table = true;
        } else if (line.contains(QLatin1String("Wind"))) {
            // Parsed into a copy, so a wind line that cannot be read leaves the speed for the
            // following rows unchanged.
            float s = speed;
            QString serial;
            if (ParseSerialWind(line, s, metric, serial)) speed = s;
        } else if (line == kSeparator || IsPowerLine(line)) {
            table = false;
        } else if (table) {
            const QStringList f = line.split(QLatin1Char('|'));
            if (auto v = Field(f, 2)) lastPower = *v;
            if (auto v = Field(f, 9)) lastR = *v;
            VBArray rec = VBArray::Variants(1, 5);
            // One-based line number, which is also the index of this row's text in the array of
            // all lines.
            rec.at<Variant>(1) = Variant(int(i + 1));
            rec.at<Variant>(2) = Variant(speed);
            rec.at<Variant>(3) = Variant(lastPower);
            rec.at<Variant>(4) = Variant(lastR);
            rec.at<Variant>(5) = Variant(metric);
            rows.emplace_back(std::move(rec));
        }
    }
    VBArray out = VBArray::Variants(1, 2);
    out.at<Variant>(1) = Variant(std::move(all));
    // Without any channel row the second entry stays empty, while the lines are still returned.
    if (!rows.empty()) out.at<Variant>(2) = Variant(ToArray(rows));
    return Variant(std::move(out));
}

} // namespace

clsTestDb::clsTestDb() {
    QObject::connect(&mwTicker, &Ticker::Tick, &mwTicker, [this] { mwTicker_Tick(); });
}

// Stops the ticker first, since the connected function uses this object.
clsTestDb::~clsTestDb() { mwTicker.setEnabled(false); }

bool clsTestDb::RecordsOfLines(const QStringList& lines, int16_t rectype, Variant& recData) {
    // Cleared before parsing, and the parsers assign only a finished result, so a false return
    // goes with empty data.
    recData = Variant();
    try {
        switch (rectype) {
        case kRecTypeResist: recData = TestBlocks(lines); return true;
        case kRecTypeResistLines: recData = MarkedLines(lines); return true;
        case kRecTypeResistLinesData: recData = RowData(lines); return true;
        default: return false;
        }
    } catch (const std::exception&) {
        return false;
    }
}

bool clsTestDb::GetRecords(const QString& fname, int16_t rectype, Variant& recData) {
    recData = Variant();
    // An unknown record type is refused before the name is looked at or a file is opened.
    if (rectype != kRecTypeResist && rectype != kRecTypeResistLines && rectype != kRecTypeResistLinesData)
        return false;
    // A name from the client is read only inside the resistance folder.
    if (!modFiles::StaysInside(fname)) {
        modUtils::LogTest(modFiles::OutsideRootText(QStringLiteral("GetRecords"), fname));
        return false;
    }
    QStringList lines;
    try {
        const auto& c = State().Core;
        const QString path = c.DataRoot + c.DataDirs.at<QString>(kDirResist) + fname;
        lines = VB::ReadAllLines(modFiles::OpenPath(path));
    } catch (const std::exception&) {
        return false;
    }
    return RecordsOfLines(lines, rectype, recData);
}

bool clsTestDb::ParseDetail(Variant& currLine, Variant& detailRec) {
    // An empty line variant is taken as an empty text. When the result is false, detailRec keeps
    // what the caller had in it.
    const QString line = currLine.isEmpty() ? QString() : currLine.toString();
    // The trailer of a channel table ends it, however it is spelt.
    if (IsPowerLine(line)) return false;
    detailRec = Variant(DetailOf(line));
    return true;
}

// Only stores the request and starts the ticker; the work is done in mwTicker_Tick. A second call
// before the tick replaces the stored request, so the first one gets no answer.
void clsTestDb::Run(int16_t taskType, const Variant& indata) {
    mTaskType = taskType;
    mRequest = indata;
    mwTicker.setInterval(55);
    mwTicker.setEnabled(true);
    mRunning = true;
}

void clsTestDb::mwTicker_Tick() {
    // Switched off first, so that one Run leads to one answer even if the work takes longer than
    // the interval.
    mwTicker.setEnabled(false);
    // Entry 1 is the success flag and entry 2 the records or an error text. Both have a value from
    // the start, so an unknown task type or an empty request is still answered, with false.
    VBArray answer = VBArray::Variants(1, 2);
    answer.at<Variant>(1) = Variant(false);
    answer.at<Variant>(2) = Variant(QString());
    try {
        if (mTaskType == kTaskTypeGetRecs && !mRequest.isEmpty()) {
            // The request holds the file name in entry 1 and the record type in entry 2.
            const VBArray& req = mRequest.array();
            Variant records;
            const bool ok = GetRecords(req.get(1).toString(), req.get(2).toInteger(), records);
            answer.at<Variant>(1) = Variant(ok);
            answer.at<Variant>(2) = records;
        }
    } catch (const std::exception& e) {
        answer.at<Variant>(2) = Variant(QStringLiteral("Error in TestDb: ") + Describe(e));
    }
    int16_t type = mTaskType;
    Variant out(std::move(answer));
    // Whatever a receiver of the answer throws is held here, so that mRunning is still reset
    // afterwards.
    try {
        RaiseCompleted(type, out);
    } catch (...) {
    }
    mRunning = false;
}
