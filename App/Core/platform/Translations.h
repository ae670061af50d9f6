#pragma once

#include <QLocale>

// The program's texts in the user's language: Kestro's own catalogue (built
// into the program) and Qt's, for its dialogs and the command-line help.
// English plural forms come from a catalogue of their own, installed first,
// so a language without a catalogue still reads "1 erase pass".
namespace Translations {

// Installs the catalogues for `locale` into the running application,
// replacing those installed before.
void install(const QLocale& locale);

} // namespace Translations
