// A field of /proc/self/status in kB or as a count (VmRSS, VmHWM, Threads...), -1 when
// absent: the memory figures the bench programs report.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

inline long statusField(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}
