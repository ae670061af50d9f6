#pragma once

#include <QCoreApplication>
#include <QString>

class QMessageBox;

// Alt letters: an '&' in a text marks the letter that chooses its item from
// the keyboard, and "&&" stands for a plain '&'.
class Mnemonics {
    Q_DECLARE_TR_FUNCTIONS(Mnemonics)

public:
    // The words as they are shown and read: "Save &Mask…" is "Save Mask…".
    static QString visibleText(const QString& text);
    // A name of the user's own, such as a file name, whose '&' marks nothing.
    static QString literal(const QString& name);
    // The item of a numbered list (from 0), whose number is its letter:
    // "&1 beach.jpg", and "1&0 …" for the tenth.
    static QString numbered(int index, const QString& name);
    // QMessageBox::setDetailedText(), whose Show Details button also gets a
    // letter in both of its states.
    static void setDetailedText(QMessageBox& box, const QString& details);
};
