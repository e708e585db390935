// The records of a heating characterization: one every 15 s as eight text
// fields with a state tag, raised with a graph packet and appended to the
// heating data file (base name + "_HtgChar.txt"); the de-duplicated user
// message; and the review, which reads a stored data file back.
//
// Every record is written with all its fields, also one taken at low power or
// in final cooling whose impedance reads 0, so that a review gives back each
// record as it was taken. The review reads both the present lines (eight
// fields, the last the state tag) and the older seven-field lines that mark an
// equilibrium by "<EQ" in the averaged impedance, and refuses a file that is
// cut short or holds no heating data with a clear message.
#include "server/engines/heating/clsTestHeatingChar.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "server/core/ServerState.h"
#include "server/core/config/modDataHdrs.h"
#include "server/core/config/modFiles.h"
#include "server/core/modUtils.h"
#include "server/engines/heating/modHeatingIo.h"
#include "server/engines/resist/modProgress.h"
#include "server/io/numeric/modNumText.h"
#include "server/io/numeric/modNumeric.h"
#include "server/io/ops/modOpsTiming.h"

#include <QFile>

#include <cmath>
#include <optional>

namespace {

// The pointer form of dynamic_cast gives null for another type instead of throwing, so any
// exception other than a VBError falls through to its what() text.
QString Describe(const std::exception& e) {
    if (auto* v = dynamic_cast<const VBError*>(&e)) return v->Description();
    return QString::fromLocal8Bit(e.what());
}

// Stands for a value that was not measured or cannot be computed. It does not parse as a number,
// so Picture hands it through to the data file as it is.
const QString kDash = QStringLiteral("  -  ");

QString Fixed(double v, int16_t decimals) {
    QString t;
    modUtils::FixedDecStr(Variant(v), decimals, t);
    return t;
}

// The field as a number in the given picture, or unchanged when it is not a
// number ("  -  ", a temperature marked "*").
QString Picture(const QString& field, const char* pattern) {
    const std::optional<double> v = VB::ParseNumber(field.trimmed());
    if (!v) return field;
    return VB::Format(Variant(*v), QString::fromLatin1(pattern));
}

// A record's sample number: a whole number of at most nine digits.
bool IsSampleNumber(const QString& text) {
    // Blanks around the number are accepted, but a sign, a letter or an empty text is not: " 12 "
    // passes, "-3" and "Samp#" do not. This is how ReadTestData tells a record from a header line
    // that also holds a bar.
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 9) return false;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// A parameter that is missing or does not convert to a Boolean counts as off, so the text record
// is still written and only the spreadsheet copy is left out.
bool OutputExcel() {
    try {
        return VB::CBool(State().Sys.SysParams.get(kSp_OutputXLSdata));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

QString clsTestHeatingChar::GetStateTag() {
    // A tag is a letter, for most states a digit from mCurrCollect, and "EQ" with the equilibrium
    // count while mAtEquil is set. In kHCStateEquil1 with mCurrCollect 2 and mEquilCount 3 it is
    // "S2EQ3". ParseStateTag takes these tags apart again, so a change of form here has to be
    // matched there.
    QString tag;
    switch (mCurrState) {
    case kHCStateRampUp1:
    case kHCStateEquil1:
        tag = mCurrCollect == 0 ? QStringLiteral("H1") : QStringLiteral("S") + QString::number(mCurrCollect);
        break;
    case kHCStateRampUp2:
    case kHCStateEquil2:
        // The format yields "4", so the tag is "S4": the heating that follows the three short
        // captures, before mCurrCollect counts up again.
        tag = mCurrCollect == 0 ? QStringLiteral("S") + VB::Format(Variant(4), QStringLiteral("#"))
                                : QStringLiteral("M") + QString::number(mCurrCollect);
        break;
    case kHCStateRampUp3: break;   // no record is made
    case kHCStateEquil3:
    case kHCStateRampDown: tag = QStringLiteral("F"); break;
    case kHCStateDone: tag = QStringLiteral("D"); break;
    default: break;
    }
    // The test for an empty tag matters: without it a state that makes no record would return a
    // bare "EQn", and GetNewTableData would report a record.
    if (!tag.isEmpty() && mAtEquil) tag += QStringLiteral("EQ") + QString::number(mEquilCount);
    return tag;
}

// Fills the eight fields of one record from the present readings. It returns false when the state
// has no tag or an exception is caught; in the first case the fields are filled all the same, so
// the caller must go by the result. It also sets mPowerText and mStateTag, and may set mAtEquil.
bool clsTestHeatingChar::GetNewTableData(VBArray& fields) {
    try {
        auto& s = State();
        fields = VBArray::Strings(1, 8);
        const float P = mMeasuredPower;
        const bool finalCooling = mCurrState == kHCStateRampDown || mCurrState == kHCStateDone;
        const float tr = s.Instr.PortReads.at<float>(3);

        // Power: five decimals up to 0.1 W, then one fewer per decade.
        int16_t d = 5;
        // 2.3025851 is ln 10, so the floor gives the decade of P: 0.5 W gets 4 decimals, 5 W gets
        // 3 and 50 W gets 2. The factor 1.001 lifts a value just below a decade into it: 9.995 W
        // counts as 10.005 and gets 2 decimals, not 3.
        if (P > 0.1f) d = int16_t(3 - int(std::floor(std::log(1.001 * double(P)) / 2.3025851)));
        QString power = Fixed(double(P), d);
        if (P == 0.0f || finalCooling) {
            power = kDash;
        } else if (P < 0.1f && power.size() >= 2) {
            power = QStringLiteral(" ") + power.right(power.size() - 2);
        }
        mPowerText = power;

        QString tj = VB::Format(Variant(mTj), QStringLiteral("0.0"));
        // The star keeps the field from parsing as a number, so the mark survives the reformatting
        // in WriteDataRecord.
        if (VB::CInt(s.Setup.SetupVals.get(3)) == 1 && s.Regs.TabLookupFailed) tj += QStringLiteral("*");
        const QString vj = mVj > 0.001f ? Fixed(double(mVj), 3) : kDash;
        QString zi, za;
        if (finalCooling) {
            // Against the power of the heating; without one there is nothing
            // to divide by.
            zi = mAvgRunningPower != 0.0f
                     ? VB::Format(Variant((mTj - mTref) / mAvgRunningPower), QStringLiteral("0.000"))
                     : kDash;
            za = kDash;
            // This has to come before GetStateTag below, so that the record that finds the
            // equilibrium already carries the "EQ" mark. The flag is only ever set here, not
            // cleared, so the following cooling records keep the mark as long as nothing else
            // resets it.
            if (mCurrState == kHCStateRampDown && modHeatingChar::UnpoweredEquiNew(mTj - mTref, false))
                mAtEquil = true;
        } else if (P < 0.01f) {
            zi = kDash;
            za = kDash;
        } else {
            zi = modProgress::FormatSignedValue(mZinst.at<float>(0));
            za = modProgress::FormatSignedValue(mZavg.at<float>(0));
        }

        fields.set(1, Variant(QString::number(mRecordCount)));
        // Only the reading of port 3 is given out here; the power, junction and impedance texts
        // worked out above are dropped for this record.
        if (mCurrState == kHCStateEquil3) {
            // The one pass between the mid capture and the final cooling.
            fields.set(2, Variant(kDash));
            fields.set(3, Variant(kDash));
            fields.set(4, Variant(kDash));
            fields.set(5, Variant(VB::Format(Variant(tr), QStringLiteral("0.0"))));
            fields.set(6, Variant(kDash));
            fields.set(7, Variant(kDash));
        } else {
            fields.set(2, Variant(power));
            fields.set(3, Variant(tj));
            fields.set(4, Variant(vj));
            fields.set(5, Variant(Fixed(double(tr), 1)));
            fields.set(6, Variant(zi));
            fields.set(7, Variant(za));
        }
        // Taken last because the cooling branch above may just have changed mAtEquil.
        const QString tag = GetStateTag();
        mStateTag = tag;
        fields.set(8, Variant(tag));
        return !tag.isEmpty();
    } catch (const std::exception& e) {
        modUtils::LogTest(QStringLiteral("Error In GetNewTableData: ") + Describe(e));
        return false;
    }
}

void clsTestHeatingChar::CalcZRptParams() {
    try {
        // A record beyond the end of the table is left out of the graph, and also out of the
        // maximum and minimum, so these limits cover just the rows that were stored. The table is
        // not enlarged here.
        if (mRecordCount < 1 || mRptTable.UBound(2) < mRecordCount) return;
        mRptTable.at<float>(1, mRecordCount) = mDeltaT;
        // The limits only ever widen; they are not worked out again from the table, so whoever
        // empties the table must reset them too.
        if (mDeltaT > mRptMax) mRptMax = mDeltaT;
        if (mDeltaT < mRptMin) mRptMin = mDeltaT;
    } catch (const std::exception& e) {
        modUtils::LogTest(QStringLiteral("Error in CalcZRptParams: ") + Describe(e));
    }
}

// Builds the nested packet the graph is drawn from: the impedance block in its slot and, unless
// noSampleGraph is set, the block of the latest samples in slot 4. On an exception it returns an
// empty Variant and sets errmsg; on success errmsg is left as the caller passed it.
Variant clsTestHeatingChar::PackGraphData(bool noSampleGraph, QString& errmsg) {
    try {
        auto& s = State();
        const int16_t ch = s.Setup.HeatActiveSenseCh;
        VBArray packet = VBArray::Variants(0, 4);
        packet.set(kHGrFld_MvFlag, Variant(s.Heating.MvFlag));
        packet.set(kHGrFld_HtChan, Variant(mGraphChannel));
        VBArray imped = VBArray::Variants(1, 7);
        imped.set(1, Variant(mRptTable));
        imped.set(2, Variant(mRptMax));
        imped.set(3, Variant(mRptMin));
        imped.set(4, Variant(ch));
        imped.set(5, Variant(int(mRecordCount)));
        // Four records a minute, from one record every 15 s. It must change together with the
        // record interval.
        imped.set(6, Variant(60.0 / 15.0));
        packet.set(kHGrFld_ImpedData, Variant(std::move(imped)));
        if (!noSampleGraph) {
            VBArray& samples = s.Tables.TjSampleTable;
            const float period = modOps::GetTjReadPeriod();
            // The samples within the measuring delay are kept out of the maximum and minimum,
            // which are sought from sample m on, so that the switching at the start does not set
            // the scale of the graph.
            const int32_t m = modNumeric::GetMeasDelaySamples(period);
            float mx = 0.0f, mn = 0.0f;
            modOps::GetMaxMinInRange(samples, ch, m, 600, mx, mn);
            VBArray sample = VBArray::Variants(1, 7);
            sample.set(1, Variant(samples));
            sample.set(2, Variant(mx));
            sample.set(3, Variant(mn));
            sample.set(4, Variant(mTj));
            sample.set(5, Variant(period));
            sample.set(6, Variant(int(600)));
            sample.set(7, s.Setup.SetupVals.get(6));
            packet.set(4, Variant(std::move(sample)));
        }
        return Variant(std::move(packet));
    } catch (const std::exception& e) {
        errmsg = Describe(e);
        return Variant();
    }
}

void clsTestHeatingChar::SendUserMsg(const QString& msg, bool bErr, bool bPriority) {
    // Only the text is compared, and only with the last message sent here: A, A, B, A goes out as
    // A, B, A. The same text with another error or priority flag is dropped as well.
    if (msg == mLastUserMsg) return;
    mLastUserMsg = msg;
    bool priority = bPriority;
    RaiseUserMsg(msg, bErr, priority);
}

// ---------------------------------------------------------------------------
// Data file
// ---------------------------------------------------------------------------

bool clsTestHeatingChar::WriteHeader(QString& errmsg) {
    auto& s = State();
    if (!mHeaderPending) {
        errmsg = QStringLiteral("Error in WriteHeader: ") + QStringLiteral("Header already written.");
        // Switching the data file off makes later WriteDataRecord calls skip the file and report
        // success, so a header failure is reported once and not again with each record.
        s.Setup.DataFileAvailable = false;
        return false;
    }
    QString path = mDataFolder + mDataFileName;
    bool opened = false;
    QString msg;
    if (modDataHdrs::WriteDataHdrs(path, true, opened, msg)) {
        // Cleared only after the header is on file; WriteDataRecord looks at this flag to put the
        // header in front of the first record.
        mHeaderPending = false;
        return true;
    }
    s.Setup.DataFileAvailable = false;
    errmsg = QStringLiteral("Error in WriteHeader: ") + msg;
    return false;
}

QString clsTestHeatingChar::FormatRecordLine(const VBArray& fields) {
    // The line has seven bars, so ReadTestData splits it into eight parts and takes the last as
    // the state tag. Another number of bars would make the review read it as one of the older
    // formats.
    auto f = [&](int i) { return fields.get(i).toString(); };
    const QString bar = QStringLiteral("|");
    return f(1) + bar + f(2) + bar + f(3) + bar + f(4) + bar + f(5) + bar + QStringLiteral("  ") + f(6) +
           QStringLiteral("   ") + bar + QStringLiteral("  ") + f(7) + bar + QStringLiteral("  ") + f(8);
}

// Writes the present record and, with final set, the closing separator. The texts in fields are
// reformatted in place, so the caller gets back the padded ones. With no data file available
// nothing is written and ok is still true.
void clsTestHeatingChar::WriteDataRecord(VBArray& fields, QString& errmsg, bool final, bool& ok) {
    errmsg.clear();
    auto& s = State();
    try {
        const QString path = mDataFolder + mDataFileName;
        // A second call for the same record number writes no second line; it can still add the
        // terminator below.
        if (s.Setup.DataFileAvailable && mRecordCount != mLastWrittenRecord) {
            QString msg;
            if (mHeaderPending && !WriteHeader(msg)) {
                errmsg = QStringLiteral("Error in WriteDataRecord: ") +
                         QStringLiteral("Could not write data file header.");
                modUtils::LogTest(errmsg);
                ok = false;
                return;
            }
            // These pictures only change the look of the text: "25.3" becomes "25.30", and "0.612"
            // becomes ".612" because "#" shows no leading zero. They come before the alignment,
            // which needs the final length of the text.
            fields.set(3, Variant(Picture(fields.get(3).toString(), "#.00")));
            fields.set(4, Variant(Picture(fields.get(4).toString(), "#.000")));
            fields.set(5, Variant(Picture(fields.get(5).toString(), "#.00")));
            // The sample number and the state tag stay unpadded.
            for (int i = 2; i <= 7; ++i)
                fields.set(i, Variant(modNumeric::AlignNumText(fields.get(i).toString(), 8)));
            const QString line = FormatRecordLine(fields);
            if (!modHeatingIo::WriteHTData(path, line, msg)) {
                errmsg = QStringLiteral("Error in WriteDataRecord: ") + msg;
                modUtils::LogTest(errmsg);
                ok = false;
                return;
            }
            if (OutputExcel() && !modHeatingIo::WriteHTExcelData(modUtils::XlsFileName(path), line, msg)) {
                errmsg = QStringLiteral("Error in WriteDataRecord: ") + msg;
                modUtils::LogTest(errmsg);
                ok = false;
                return;
            }
            // Reached only when the text line, and the spreadsheet line if one is asked for, have
            // been written; the failures above return with the old number in place.
            mLastWrittenRecord = mRecordCount;
        }
        ok = true;
        // Outside the check for a repeated record, so that a final call closes the file even when
        // its last record was written before. A failed write above returns first and leaves the
        // file without a terminator.
        if (final && s.Setup.DataFileAvailable) {
            QString msg;
            if (!modHeatingIo::WriteTerminator(path, s.Core.SeparatorLine, msg)) {
                errmsg = QStringLiteral("Error in WriteDataRecord: ") + msg;
                modUtils::LogTest(errmsg);
                ok = false;
            }
        }
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in WriteDataRecord: ") + Describe(e);
        modUtils::LogTest(errmsg);
        ok = false;
    }
}

// ---------------------------------------------------------------------------
// Review
// ---------------------------------------------------------------------------

void clsTestHeatingChar::ReviewTest() {
    auto& s = State();
    bool no = false;
    // Shows the reason first and then ends the review as failed. The error exits of this method go
    // through here, so that whoever waits for the completion event gets it.
    auto fail = [&](const QString& why) {
        bool priority = true;
        RaiseUserMsg(QStringLiteral("Review failed: ") + why, true, priority);
        RaiseCompleted(true);
    };
    try {
        RaiseUserMsg(QStringLiteral("Starting review -- please wait."), false, no);
        mGraphChannel = s.Setup.HeatActiveSenseCh;
        VBArray start = VBArray::Variants(0, kHtCharStartDataItems);
        start.set(kHtCharStartActiveCh, Variant(s.Setup.HeatActiveSenseCh));
        start.set(kHtCharStartAirFlowKey, Variant(QStringLiteral("-1")));
        start.set(kHtCharStartAirFlowCmd, Variant(QString()));
        start.set(kHtCharStartTempKey, Variant(QString()));
        start.set(kHtCharStartTempCmd, Variant(QString()));
        Variant startData(std::move(start));
        bool cancel = false;
        RaiseStartTst(startData, cancel);

        QString msg;
        InitTest(msg);
        if (!msg.isEmpty()) return fail(msg);
        if (!ReadTestData(msg) && !msg.isEmpty()) return fail(msg);
        // Unlike a failure with a text, a false result without one lets the review go on with the
        // records alone.
        if (!mTData->InitTData(mDataFolder, mBaseName, true, false, msg) && !msg.isEmpty()) return fail(msg);

        // With a power of 0, WriteTData builds no curves from the members of this run.
        mAvgRunningPower = 0.0f;
        // WriteTData stores the number of final cooling readings as the end point of set 3, so it
        // is taken back from there, if that set was loaded.
        if (mTData->LoadResults()[3]) mFinalCoolCount = VB::CLng(mTData->GetTParams(3).get(clsTData::kEndPt));

        VBArray info = VBArray::Variants(0, kHtCharProgDataMax);
        QString gerr;
        // The sample graph is left out because the live sample table does not belong to the stored
        // run. If the packet cannot be made, the slot holds an empty Variant and the review goes
        // on.
        info.set(kHtCharProgDataGr, PackGraphData(true, gerr));
        info.set(kHtCharProgDataState, Variant(int(mCurrState)));
        info.set(kHtCharProgDataCollectCnt, Variant(mCurrCollect));
        Variant update(std::move(info));
        RaiseProgress(update, no);

        RaiseUserMsg(QString(), false, no);
        RaiseCompleted(false);
    } catch (const std::exception& e) {
        fail(Describe(e));
    }
}

// Turns each stored record into one TAB-separated review line and follows the run's state along
// the way. The number of parts in a line decides its format: eight or more carry their own tag,
// seven are the older format whose tag is worked out, four to six are short records, and two or
// three behind a sample number are damaged. On failure it returns false with a text in errmsg.
bool clsTestHeatingChar::ReadTestData(QString& errmsg) {
    errmsg.clear();
    mRecordCount = 0;
    mEquilCount = 0;
    // NextReviewTag replays the run from this state, so the older format depends on starting here
    // with a collect count of 0.
    mCurrState = kHCStateRampUp1;
    mCurrCollect = 0;
    const QString name = mBaseName + QStringLiteral("_HtgChar.txt");
    try {
        const QString path = modFiles::OpenPath(mDataFolder + name);
        // A data file ends every line it writes; a last line without its end
        // is what is left of a copy cut short.
        {
            // Checked on the raw bytes because a line that has been read no longer shows whether
            // it had an end. An empty file passes this test and is refused after the loop for
            // holding no heating data.
            QFile raw(path);
            if (raw.open(QIODevice::ReadOnly) && raw.size() > 0) {
                raw.seek(raw.size() - 1);
                char last = 0;
                if (raw.getChar(&last) && last != '\n' && last != '\r')
                    throw VBError(62, QStringLiteral("ReadTestData"),
                                  QStringLiteral("The file ") + name + QStringLiteral(" is cut short inside a line."));
            }
        }
        VB::TextFile f(path, VB::OpenMode::Input);
        QStringList lines;
        bool heading = false;
        while (!f.Eof()) {
            const QString item = f.InputString();
            // A file with this heading but no records is accepted as an empty run; only one with
            // neither is refused below.
            if (item.startsWith(QStringLiteral("Samp#"))) heading = true;
            const QStringList parts = item.split(QLatin1Char('|'));
            // Lines of the header and headings of older files are not records.
            if (parts.size() < 2 || !IsSampleNumber(parts[0])) continue;
            if (parts.size() < 4)
                throw VBError(62, QStringLiteral("ReadTestData"),
                              QStringLiteral("Record ") + parts[0].trimmed() + QStringLiteral(" of ") + name +
                                  QStringLiteral(" is damaged."));
            // The copy is padded so that p[1] to p[6] exist for every record, while parts keeps
            // the true number of fields, by which the format is chosen below.
            QStringList p = parts;
            while (p.size() < 7) p << QString();
            // The review line is TAB-separated: a TAB inside a field of a
            // damaged line must not move the fields after it.
            for (QString& field : p) field.replace(QLatin1Char('\t'), QLatin1Char(' '));
            QString tag;
            if (parts.size() == 7) {
                // The older format: equilibrium marked in the averaged impedance.
                mAtEquil = false;
                if (p[6].contains(QStringLiteral("<EQ"))) {
                    double v = 0.0;
                    try {
                        v = VB::Val(p[6]);
                    } catch (const VBError&) {
                        throw VBError(62, QStringLiteral("ReadTestData"),
                                      QStringLiteral("Record ") + parts[0].trimmed() + QStringLiteral(" of ") + name +
                                          QStringLiteral(" is damaged."));
                    }
                    // Val stops at the first character that cannot belong to a number, so "1.234
                    // <EQ" leaves 1.234 and the mark does not reach the review line.
                    p[6] = VB::DoubleText(v);
                    // The older lines are numbered by counting their marks. The count and mAtEquil
                    // have to be set before NextReviewTag, which reads both.
                    mEquilCount = int16_t(mEquilCount + 1);
                    mAtEquil = true;
                }
                tag = NextReviewTag();
            } else if (parts.size() > 7) {
                // FormatRecordLine puts two blanks in front of the tag; ParseStateTag needs the
                // letter in first place.
                tag = p[7].trimmed();
                ParseStateTag(tag);
            } else {
                // A short record of an earlier version (taken at low power):
                // its fields are kept, the missing ones left empty, and it
                // carries the state of the record before it.
                mAtEquil = false;
                // Cuts the tag at "EQ", so after "S2EQ3" the short record becomes "S2": it shares
                // the state but does not claim an equilibrium of its own.
                tag = mStateTag.section(QStringLiteral("EQ"), 0, 0);
            }
            mRecordCount = mRecordCount + 1;
            // Seven fields: the six values and the tag. The sample number is not among them.
            lines << p[1] + QLatin1Char('\t') + p[2] + QLatin1Char('\t') + p[3] + QLatin1Char('\t') + p[4] +
                         QLatin1Char('\t') + p[5] + QLatin1Char('\t') + p[6] + QLatin1Char('\t') + tag;
        }
        f.Close();
        if (!heading && lines.isEmpty())
            throw VBError(62, QStringLiteral("ReadTestData"),
                          QStringLiteral("The file ") + name + QStringLiteral(" holds no heating data."));
        // Element 0 stays empty and the lines start at 1, so the array is valid even with no
        // records.
        VBArray review = VBArray::Strings(0, int(lines.size()));
        for (int i = 0; i < lines.size(); ++i) review.set(i + 1, Variant(lines[i]));
        mReviewLines = review;
        RaiseProgressReview(review);
        // A stored run whose last state is the final cooling will not go on, so it is reported as
        // done. A run that stopped earlier keeps the state it had reached.
        if (mCurrState == kHCStateRampDown) mCurrState = kHCStateDone;
        return true;
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in ReadTestData: ") + Describe(e);
        return false;
    }
}

QString clsTestHeatingChar::NextReviewTag() {
    // Works out the tag of an older record from the state before it, then moves the state on if
    // the record is an equilibrium, so the change shows from the next record. With an equilibrium
    // at each step the tags run H1EQ1, S1EQ2, S2EQ3, S3EQ4, H2EQ5, M1EQ6, H3EQ7 and then F.
    const QString E = mAtEquil ? QStringLiteral("EQ") + QString::number(mEquilCount) : QString();
    QString tag;
    switch (mCurrState) {
    case kHCStateRampUp1:
        tag = mCurrCollect == 0 ? QStringLiteral("H1") : QStringLiteral("S") + QString::number(mCurrCollect);
        if (mAtEquil) {
            mCurrCollect = int16_t(mCurrCollect + 1);
            // The count is 0 while heating and 1 to 3 for the short captures; the equilibrium that
            // would make it 4 starts the second heating instead.
            if (mCurrCollect > 3) {
                mCurrCollect = 0;
                mCurrState = kHCStateRampUp2;
            }
        }
        break;
    case kHCStateRampUp2:
        tag = mCurrCollect == 0 ? QStringLiteral("H2") : QStringLiteral("M") + QString::number(mCurrCollect);
        if (mAtEquil) {
            mCurrCollect = int16_t(mCurrCollect + 1);
            // There is one mid capture, so the equilibrium of M1 already leads on to the third
            // heating.
            if (mCurrCollect > 1) {
                mCurrCollect = 0;
                mCurrState = kHCStateRampUp3;
            }
        }
        break;
    case kHCStateRampUp3:
        tag = QStringLiteral("H3");
        if (mAtEquil) mCurrState = kHCStateRampDown;
        break;
    case kHCStateRampDown: tag = QStringLiteral("F"); break;
    default: break;
    }
    mStateTag = tag + E;
    return mStateTag;
}

// Sets the state, collect count and equilibrium flag from a stored tag. An empty tag or an unknown
// letter, "D" among them, leaves the state and count of the record before; mEquilCount is not
// touched.
void clsTestHeatingChar::ParseStateTag(const QString& tag) {
    mAtEquil = false;
    if (!tag.isEmpty()) {
        const QChar letter = tag.at(0);
        // One digit is read, so a tag can carry counts up to 9. In "FEQ7" this character is "E",
        // which gives 0 and is not used for F.
        const int number = tag.size() > 1 ? int(VB::Val(tag.mid(1, 1))) : 0;
        // A letter and one digit make two characters, so anything longer must carry the "EQ" part:
        // "S2" is no equilibrium, "S2EQ3" and "FEQ7" are.
        if (tag.size() > 2) mAtEquil = true;
        if (letter == QLatin1Char('H')) {
            mCurrCollect = 0;
            if (number == 1) mCurrState = kHCStateRampUp1;
            else if (number == 2) mCurrState = kHCStateRampUp2;
            else if (number == 3) mCurrState = kHCStateRampUp3;
        } else if (letter == QLatin1Char('S')) {
            mCurrCollect = int16_t(number);
            mCurrState = kHCStateRampUp1;
        } else if (letter == QLatin1Char('M')) {
            mCurrCollect = int16_t(number);
            mCurrState = kHCStateRampUp2;
        } else if (letter == QLatin1Char('F')) {
            mCurrCollect = 0;
            mCurrState = kHCStateRampDown;
        }
    }
    // Kept whole, with its "EQ" part, because a short record that follows takes its tag from here.
    mStateTag = tag;
}
