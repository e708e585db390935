/*
 * Prepares the server process: Main installs ServerMsgBox before it raises the priority, so that a
 * box shown when that step fails already takes the server's route to the log and standard error.
 */
#include "server/core/modMain.h"

#include "platform/desktop/Desktop.h"
#include "server/core/modUtils.h"
#include "server/io/daq/modMCcalls.h"
#include "server/io/daq/modOpsRegisters.h"

#include <cstdio>
#include <sys/resource.h>

namespace modMain {

bool RaisePriority() {
    try {
        // Needs privilege; without it the call fails and is not examined.
        (void)setpriority(PRIO_PROCESS, 0, -10);
        return true;
    } catch (...) {
        return false;
    }
}

int ServerMsgBox(const QString& prompt, int buttons, const QString& title) {
    const QString text = title.isEmpty() ? prompt : title + QStringLiteral(": ") + prompt;
    std::fprintf(stderr, "emberline: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    modUtils::LogTest(text);
    // No answer is waited for: the caller gets the default result for its buttons.
    return Desktop::DefaultResult(buttons);
}

void EndWithoutRelease(const QString& why) {
    try {
        modUtils::LogTest(QStringLiteral("Test Manager ending: ") + why);
    } catch (...) {
    }
    // Outside the try, so a failure to log cannot keep the analyzer from its safe state.
    if (modMCcalls::Das().AnalyzerFound) modOps::SafeStateOrTell(0, nullptr);
}

void Main() {
    Desktop::SetMsgBoxHandler(&ServerMsgBox);
    try {
        RaisePriority();
    } catch (const std::exception& e) {
        Desktop::MsgBox(QString::fromLocal8Bit(e.what()), Desktop::vbOKOnly);
    }
}

} // namespace modMain
