#include "app/searchthread.h"

#include "app/mainwindow.h"
#include "app/uistate.h"
#include "repair/runstate.h"

#include <QFileInfo>
#include <sys/stat.h>

namespace {

bool isRecycleBin(const QString &name)
{
    return name.endsWith(QLatin1String("RECYCLER")) || name.endsWith(QLatin1String("$RECYCLE.BIN"));
}

}  // namespace

SearchThread::SearchThread()
    : m_tick(std::make_unique<ProgressTick>([this] {
          // A tick may still be due after the window has gone.
          if (mainWindow)
              mainWindow->showProgressBar();
      }))
{
    g_fileList.clear();
}

// Whoever deletes a worker may do so while it still runs; it never waits for the GUI thread, so
// waiting for it here cannot block for long.
SearchThread::~SearchThread() { wait(); }

void SearchThread::run()
{
    // TreeView is private to the window; the signature form reaches it all the same.
    connect(this, SIGNAL(ShowTree()), mainWindow, SLOT(TreeView()));
    m_tick->start();
    m_visited.clear();
    m_depth = 0;
    firstVisit(g_searchFolder);
    searchFolder(g_searchFolder);
    if (searchSubFoldersFlag)
        searchSubFolders(g_searchFolder);
    emit ShowTree();
    m_tick->stop();
}

void SearchThread::found(const QString &path) { g_fileList.append(path); }

bool SearchThread::firstVisit(const QString &folder)
{
    struct stat info {};
    const QString path = folder.isEmpty() ? QStringLiteral(".") : folder;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return m_visited.emplace(info.st_dev, info.st_ino).second;
}

void SearchThread::searchFolder(QString folder)
{
    // Once a stop is requested no new listing starts.
    if (g_abortRequested)
        return;
    // An empty folder is the current directory; its files are named from there, not from the root.
    if (folder.isEmpty())
        folder = QDir::currentPath();
    m_dir = QDir(folder);
    // Unsorted is the file system's order; NoSort would fall back to the folder's name order.
    const QStringList names =
        m_dir.entryList({QStringLiteral("*.pdf")}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QString &name : names) {
        found(prefix + name);
        if (g_abortRequested)
            break;
    }
}

void SearchThread::searchSubFolders(QString folder)
{
    if (g_abortRequested || m_depth >= kMaxDepth)
        return;
    m_dir = QDir(folder);
    m_dir.setFilter(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    m_dir.setSorting(QDir::Unsorted);
    const QFileInfoList entries = m_dir.entryInfoList();
    ++m_depth;
    for (const QFileInfo &entry : entries) {
        if (!isRecycleBin(entry.fileName()) && entry.isDir() && !entry.isSymLink()
            && firstVisit(entry.absoluteFilePath())) {
            searchFolder(entry.absoluteFilePath());
            searchSubFolders(entry.absoluteFilePath());
        }
        if (g_abortRequested)
            break;
    }
    --m_depth;
}
