/*
 * Walks platform::processIds in the order it lists them, skipping id 0, and ends the first process
 * whose name is one of two executable names; each call stops after one match.
 */
#include "app/acrobat.h"

#include "platform/processes.h"

#include <QByteArray>

void TerminateAcrobat()
{
    for (const platform::ProcessId id : platform::processIds()) {
        if (id == 0)
            continue;
        if (TerminateIfAcrobat(id))
            return;
    }
}

bool TerminateIfAcrobat(std::uint32_t processId)
{
    QByteArray name = platform::processName(processId);
    // The placeholder matches neither name, so nameless processes are passed over.
    if (name.isEmpty())
        name = "<unknown>";
    if (name != "Acrobat.exe" && name != "AcroRd32.exe")
        return false;
    // A signal that cannot be delivered still ends the search.
    platform::terminateProcess(processId);
    return true;
}
