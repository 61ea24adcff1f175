/*
 * Keeps the message also as UTF-8, converted from FMessage, which must be initialised first.
 */
#include "Exception.h"

Exception::Exception(UnicodeString message)
    : FMessage(std::move(message)), FUtf8(UnicodeToUtf8(FMessage)) {}
