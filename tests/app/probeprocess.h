#pragma once
// A copy of the real program (instance_probe) started as a process of its own, with its runtime and
// temporary folders given, and read through what it prints.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/types.h>

namespace probe {

constexpr int kStartMs = 30000;  // generous: sanitizer builds start slowly

class Copy {
public:
    // `arguments` go to the probe; `wrapper`, when given, is the command that starts it (the probe's
    // path and arguments follow its own).
    Copy(const QString &runtime, const QString &temp, const QStringList &arguments = {},
         const QStringList &wrapper = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("TMPDIR", temp);
        m_process.setProcessEnvironment(env);
        // A runner that started the tests in the background had them ignore SIGINT, and the copy would
        // inherit that; the copy is to meet these signals as a program started from a terminal does.
        m_process.setChildProcessModifier([] {
            for (const int signal : {SIGINT, SIGTERM, SIGHUP})
                ::signal(signal, SIG_DFL);
        });
        if (wrapper.isEmpty())
            m_process.start(INSTANCE_PROBE, arguments);
        else
            m_process.start(wrapper.first(), wrapper.mid(1) + QStringList(INSTANCE_PROBE) + arguments);
    }
    ~Copy()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Waits until the copy has printed `line` as a whole line (true), or ends or stays silent for
    // `ms` (false).
    bool waitFor(const QByteArray &line, int ms = kStartMs)
    {
        while (!printed(line)) {
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(ms)) {
                m_out += m_process.readAllStandardOutput();
                return printed(line);
            }
            m_out += m_process.readAllStandardOutput();
        }
        return true;
    }
    // Waits until the copy shows its window (true) or ends (false).
    bool showsWindow() { return waitFor("window-shown"); }
    // What the copy printed once it shows its window or has ended.
    QByteArray outcome()
    {
        showsWindow();
        return m_out;
    }
    // What the copy printed until it ended (or `ms` passed).
    QByteArray finish(int ms = kStartMs)
    {
        m_process.waitForFinished(ms);
        m_out += m_process.readAllStandardOutput();
        return m_out;
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    void killHard()
    {
        m_process.kill();  // SIGKILL: no clean-up in the copy
        m_process.waitForFinished();
    }
    void sendSignal(int signal) { ::kill(pid_t(m_process.processId()), signal); }
    const QProcess &process() const { return m_process; }
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    bool printed(const QByteArray &line) const
    {
        return m_out.startsWith(line + '\n') || m_out.contains('\n' + line + '\n');
    }

    QProcess m_process;
    QByteArray m_out;
};

}  // namespace probe
