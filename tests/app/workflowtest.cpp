/*
 * Makes small PDF byte strings for the workflow tests and gives two harnesses that steer the shell
 * from the test thread. HeldInput puts a named pipe at a path and installs an
 * InputBuffer::beforeOpen hook that blocks the opening thread on a shared gate until feed() or the
 * destructor opens it. The hook keeps its own reference to the gate, so a thread still inside it
 * keeps the gate alive. The usual order is to construct it, poll readerWaiting(), then feed().
 * saveInto answers modal dialogs from a 5 ms timer while its action runs.
 */
#include "workflowtest.h"

#include "app/recoverydialog.h"
#include "app/stopdialog.h"
#include "repair/pdfrepair.h"
#include "tests/pdfdoc/pdfbuilder.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace workflowtest {

namespace {

constexpr int kPollMs = 5;

// Numbers the objects as catalog 1, page tree 2, page i at 3+2i and its content at 4+2i; for
// pages=2 the kids are "3 0 R 5 0 R " and objects 3 to 6 are written. Each page's rectangle is 50
// units wider than the one before, so the pages differ.
pdf::test::PdfBuilder pageObjects(int pages)
{
    pdf::test::PdfBuilder b;
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(3 + 2 * i) + " 0 R ";
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i) {
        const int page = 3 + 2 * i;
        b.Obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
                        + std::to_string(page + 1) + " 0 R >>");
        b.StreamObj(page + 1, "", "0 0 1 rg 100 100 " + std::to_string(100 + 50 * i) + " 300 re f");
    }
    return b;
}

QByteArray bytesOf(const pdf::test::PdfBuilder &b) { return QByteArray::fromStdString(b.str()); }

}  // namespace

QByteArray damagedPdf(int pages)
{
    pdf::test::PdfBuilder b = pageObjects(pages);
    // /Size is one past the highest object number (pages=2 gives 7). No table is written, so
    // startxref's 999999 leads to no table.
    b.Trailer("/Size " + std::to_string(3 + 2 * pages) + " /Root 1 0 R").StartXRef(999999);
    return bytesOf(b);
}

QByteArray wellFormedPdf(int pages)
{
    pdf::test::PdfBuilder b = pageObjects(pages);
    // Here startxref is the offset that At("xref") gives for the table just written.
    b.XRefTable().Trailer("/Size " + std::to_string(3 + 2 * pages) + " /Root 1 0 R").StartXRef(b.At("xref"));
    return bytesOf(b);
}

QByteArray encryptedPdf()
{
    // pageObjects(1) uses objects 1 to 4, so the security dictionary is 5 and /Size is 6.
    pdf::test::PdfBuilder b = pageObjects(1);
    // /U does not match the empty password: opening needs the user password.
    b.Obj(5, "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + std::string(64, 'A') + "> /U <"
                 + std::string(64, 'B') + "> >>");
    b.XRefTable()
        .Trailer("/Size 6 /Root 1 0 R /Encrypt 5 0 R /ID [<0123456789ABCDEF0123456789ABCDEF>"
                 "<0123456789ABCDEF0123456789ABCDEF>]")
        .StartXRef(b.At("xref"));
    return bytesOf(b);
}

QByteArray junkPdf() { return QByteArray("%PDF-1.4\n") + QByteArray("no objects in here at all\n").repeated(40); }

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // ASSERT_TRUE only returns from this helper, so the calling test goes on with the file
    // unwritten.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Written by the engine thread (waiting) and the test thread (open), always under the mutex.
struct HeldInput::Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;
    bool open = false;
};

HeldInput::HeldInput(QString path, QByteArray bytes)
    : m_path(std::move(path)), m_bytes(std::move(bytes)), m_gate(std::make_shared<Gate>())
{
    // mkfifo fails if anything already stands at the path.
    QFile::remove(m_path);
    EXPECT_EQ(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0) << m_path.toStdString();
    // Paths are compared in absolute form, so a relative and an absolute spelling both match;
    // every other file passes through the hook at once.
    const QString held = QFileInfo(m_path).absoluteFilePath();
    InputBuffer::beforeOpen = [gate = m_gate, held](const QString &path) {
        if (QFileInfo(path).absoluteFilePath() != held)
            return;
        std::unique_lock lock(gate->mutex);
        gate->waiting = true;
        // The predicate also covers an open set before the wait starts and spurious wakeups.
        gate->changed.wait(lock, [&] { return gate->open; });
    };
}

// Opens the gate before clearing the hook and removing the pipe, so a held thread is released
// first.
HeldInput::~HeldInput()
{
    // An engine still held gets whatever stands at the path instead of waiting for ever.
    {
        std::lock_guard lock(m_gate->mutex);
        m_gate->open = true;
    }
    m_gate->changed.notify_all();
    InputBuffer::beforeOpen = nullptr;
    QFile::remove(m_path);
}

// Stays true after feed(); nothing resets it.
bool HeldInput::readerWaiting()
{
    std::lock_guard lock(m_gate->mutex);
    return m_gate->waiting;
}

void HeldInput::feed()
{
    // Opening a FIFO for writing blocks until a reader opens it, so the pipe is replaced by a
    // plain file before the gate opens.
    QFile::remove(m_path);
    writeBytes(m_path, m_bytes);
    {
        std::lock_guard lock(m_gate->mutex);
        m_gate->open = true;
    }
    m_gate->changed.notify_all();
}

// The timer runs on this thread and fires only while action spins an event loop, such as a modal
// dialog's. browsed remembers the destination dialog whose browse button was already clicked, so
// browse is clicked once and later ticks wait for OK to become enabled.
QStringList saveInto(const QString &folder, const std::function<void()> &action)
{
    QStringList texts;
    QPointer<QDialog> browsed;
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *message = qobject_cast<StopDialog *>(modal)) {
            texts << message->findChild<QLabel *>(QStringLiteral("label"))->text();
            message->findChild<QPushButton *>(QStringLiteral("OkBtn"))->click();
        } else if (auto *picker = qobject_cast<QFileDialog *>(modal)) {
            // Sets both the directory and the name field, so the accepted selection is the folder
            // itself.
            picker->setDirectory(folder);
            picker->findChild<QLineEdit *>()->setText(folder);
            static_cast<QDialog *>(picker)->accept();  // QFileDialog hides its override
        } else if (auto *destination = qobject_cast<RecoveryDialog *>(modal)) {
            if (folder.isEmpty()) {
                destination->findChild<QPushButton *>(QStringLiteral("cancelBtn"))->click();
            } else if (browsed != destination) {
                browsed = destination;
                // Queued: the folder dialog's own loop must not run inside this poll.
                QTimer::singleShot(0, destination->findChild<QPushButton *>(QStringLiteral("browseBtn")),
                                   &QPushButton::click);
            } else if (auto *ok = destination->findChild<QPushButton *>(QStringLiteral("OkButton"));
                       ok->isEnabled()) {
                ok->click();
            }
        }
    });
    poll.start();
    action();
    poll.stop();
    return texts;
}

}  // namespace workflowtest
