#pragma once

#include <QString>

#include <string>

// The core speaks 8-bit text: UTF-8 where it is valid (our texts, file names), the
// driver's own bytes otherwise, shown as Latin-1 so that no byte is lost.
QString ToQt(const std::string& text);
std::string FromQt(const QString& text);
