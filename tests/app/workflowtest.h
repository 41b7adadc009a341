#pragma once
// Pieces of the repair, preview and save tests: small PDF files made in the test, a named pipe that
// holds the engine inside its read of one input, and answering the destination dialog.
#include "shelltest.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace workflowtest {

// A document of `pages` US Letter pages whose cross-reference table is missing and whose startxref
// points nowhere: repairable.
QByteArray damagedPdf(int pages);
// The same pages with a correct table: what a repaired work file looks like.
QByteArray wellFormedPdf(int pages);
// A document whose trailer names a standard security handler with a user password.
QByteArray encryptedPdf();
// Text with a PDF header and nothing to rebuild.
QByteArray junkPdf();

void writeBytes(const QString &path, const QByteArray &bytes);
QByteArray readBytes(const QString &path);

// A named pipe standing in for an input file. The engine's read of it blocks until the test feeds it,
// so the test knows that the worker is inside the engine call.
class PipeInput {
public:
    PipeInput(QString path, QByteArray bytes);
    ~PipeInput();
    PipeInput(const PipeInput &) = delete;
    PipeInput &operator=(const PipeInput &) = delete;

    // True once a reader holds the pipe open (the engine is reading it).
    bool readerWaiting();
    // Writes the bytes to the waiting reader and ends the input.
    void feed();

private:
    QString m_path;
    QByteArray m_bytes;
    int m_fd = -1;
};

// Runs `action`; the destination dialog that opens meanwhile gets `folder` through its folder dialog
// and is confirmed with OK (or cancelled when `folder` is empty). Returns the message-dialog texts shown
// meanwhile, each answered with OK.
QStringList saveInto(const QString &folder, const std::function<void()> &action);

}  // namespace workflowtest
