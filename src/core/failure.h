#pragma once

#include <QString>

namespace kav {

// The engines' way of failing: the reason goes to the caller's error text (when it wants one)
// and the operation returns false.
inline bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace kav
