#pragma once
// Ends a running Adobe Acrobat or Reader that may hold repaired files of the work folder open.
#include <cstdint>

// Ends the first such process in process-id order; at most one per call.
void TerminateAcrobat();

// Ends the process when its name is exactly "Acrobat.exe" or "AcroRd32.exe" (letter case counts);
// true when it matched, whether or not ending it succeeded.
bool TerminateIfAcrobat(std::uint32_t processId);
