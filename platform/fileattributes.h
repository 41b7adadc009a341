#pragma once
// Hidden and normal file attributes. Linux files have no such attribute (hiding means renaming to a
// leading dot, which would change the names others rely on), so both calls do nothing here; the call
// sites stay so that the places where the attribute matters remain visible.
#include <QString>

namespace platform {

inline void setFileHidden(const QString & /*path*/) {}
inline void setFileNormal(const QString & /*path*/) {}

}  // namespace platform
