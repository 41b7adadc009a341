#pragma once
// Pieces of the repair, preview and save tests: small PDF files made in the test, an input that
// holds the engine inside its read, and answering the destination dialog.
#include "shelltest.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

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

// An input the engine waits for. A named pipe stands at the path, so the document layer refuses it
// and the raw road takes it; the raw road's open then holds until the test feeds the bytes, so the
// test knows that the worker is inside the engine call.
class HeldInput {
public:
    HeldInput(QString path, QByteArray bytes);
    ~HeldInput();
    HeldInput(const HeldInput &) = delete;
    HeldInput &operator=(const HeldInput &) = delete;

    // True once the engine waits for the input.
    bool readerWaiting();
    // Puts the bytes in place of the pipe and lets the engine read them.
    void feed();

private:
    struct Gate;
    QString m_path;
    QByteArray m_bytes;
    std::shared_ptr<Gate> m_gate;
};

// Runs `action`; the destination dialog that opens meanwhile gets `folder` through its folder dialog
// and is confirmed with OK (or cancelled when `folder` is empty). Returns the message-dialog texts shown
// meanwhile, each answered with OK.
QStringList saveInto(const QString &folder, const std::function<void()> &action);

}  // namespace workflowtest
