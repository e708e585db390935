// The start and the end of Quorvane: Sub Main (the checks, the folders and
// state, the creation and Init of the test server, the identity dialogs, the
// main page), AppCleanup, and the program's end.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace modStartup {

// Runs the start-up. `arguments` are the command-line words after the program
// name. True when the main page is up and the program goes on in the event
// loop; False when the start-up ended the program (ProgramEnded() is then set).
bool Main(const QStringList& arguments);

// The question of a server call that has heard nothing from the test server
// for the not-responding time (Quorvane.ini [General] ServerNotRespondingSeconds):
// True (Retry) keeps waiting; False (Cancel) has the server ended, after which
// the program ends without the lost-server message.
bool KeepWaitingForServer();

// The status text shown, with the wait cursor, while a call has heard nothing
// from the test server for a moment (until it answers or the call ends).
inline const QString kServerWaitText = QStringLiteral("Waiting for the Test Server to answer...");

// Releases the test server (ending it) and restores removed network shares.
void AppCleanup();

// Ends the program: hides every form, releases a server still held, and makes
// the event loop return with the code. Code that called it returns at once.
void EndProgram(int exitCode = 0);
bool ProgramEnded();
int ExitCode();
// What ending does to the running event loop (the program's main installs
// QCoreApplication::exit once its loop runs); none by default.
void SetExitAction(std::function<void(int)> action);

// The command line as one lower-cased text compared as a whole.
void ParseCommandLine(const QString& commandLine);

// The program version text "v" + major + "." + minor + "." + revision.
QString VersionText();

// Back to "not started" (tests): releases the single-instance lock and the
// ended state. Does not touch the program-wide state.
void ResetForTests();

} // namespace modStartup
