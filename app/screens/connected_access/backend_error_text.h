#pragma once

#include <QString>
#include <exception>
#include <initializer_list>

// Screens never show a backend failure's own text: they look for known fragments in it (a status in
// parentheses, a connection failure, a server detail) and show a translated message instead.

namespace ostrel {

namespace BackendErrorText {

// The text a failure is matched on: its text form ("Exception: Failed to load ... (404): detail").
QString of(const std::exception_ptr& error);
bool containsAny(const QString& text, std::initializer_list<const char*> fragments);

// The translation key for a failed load of the parent's children or of a child's detail.
QString connectedAccessErrorKey(const QString& text);
// The translation key for a failed creation of an enrollment code.
QString enrollmentCodeErrorKey(const QString& text);
// The translation key for a failed enrollment of this device as a child.
QString childEnrollmentErrorKey(const QString& text);

} // namespace BackendErrorText

// The translated messages of the three mappings above.
QString friendlyConnectedAccessError(const std::exception_ptr& error);
QString friendlyConnectedAccessEnrollmentError(const std::exception_ptr& error);
QString friendlyChildEnrollmentError(const std::exception_ptr& error);

} // namespace ostrel
