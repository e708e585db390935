// The server program's entry: raised priority and the server's message boxes.
#pragma once

#include <QString>

namespace modMain {

// Runs once before any object exists: raises the priority and routes the
// server's message boxes to the test log and standard error.
void Main();
// Asks for a high process priority; false when that fails (the server then
// runs at normal priority).
bool RaisePriority();
// The message-box handler of the server: logs the text and returns at once.
int ServerMsgBox(const QString& prompt, int buttons, const QString& title);
// The first step of an end without a release (the client lost, a termination
// signal): logged with its reason, and the analyzer, when its board was
// started, put in its safe state before the objects go.
void EndWithoutRelease(const QString& why);

} // namespace modMain
