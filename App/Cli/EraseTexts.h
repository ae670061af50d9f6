#pragma once

#include <QCoreApplication>

// The catalogue context of kestro-erase's own texts. Calls spelled
// EraseTexts::tr("…") are what lupdate finds; a helper of another name, or a
// tr() outside a class, would leave the texts out of the catalogues.
struct EraseTexts {
    Q_DECLARE_TR_FUNCTIONS(EraseTexts)
};
