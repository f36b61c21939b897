#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace kav {

class UserInterface;

// Asks for the expiry of the sheets to be created ("dd/MM/yyyy") until the answer is a valid date;
// an empty answer (or Cancel) gives nullopt and nothing is to be created.
std::optional<QDate> AskExpiryDate(UserInterface &ui, const QString &prompt, const QString &defaultText);

} // namespace kav
