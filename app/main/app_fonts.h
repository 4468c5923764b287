#pragma once

#include <QStringList>

namespace vesk {

// The Inter family, bundled in the library's resources so the client looks
// the same whether or not the desktop has it installed.
class AppFonts
{
public:
    // Registers the bundled faces and makes Inter the application font.
    // Returns the faces that could not be loaded (each is logged).
    static QStringList install();
};

} // namespace vesk
