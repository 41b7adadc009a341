#pragma once
// The program's start: the main window, then the single-instance lock, then either the event loop or
// the message that a copy already runs. Returns the exit code; after SIGTERM, SIGINT or SIGHUP the
// program cleans up as Close does and then ends by that signal.
class QApplication;
class QMessageBox;

// Fixed for every build that must exclude the others.
inline constexpr char kInstanceKey[] = "6f0c2d4e-8a13-4b7f-9e52-c1d7a3b90e68";

int runProgram(QApplication &app);

// The message a refused copy shows before it ends.
void setUpAlreadyRunningMessage(QMessageBox &box);
