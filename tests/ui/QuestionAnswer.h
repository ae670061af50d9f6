#pragma once

#include "VisibleText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

// Answers the next question box with the button titled `answer` and records
// what it asked, the buttons by the words they show. It looks for the box until it is up, since some questions
// come from a queued call, and stops looking when it goes out of scope.
struct QuestionAnswer {
    QString asked;
    QStringList buttons; // sorted: the order on screen is the desktop's
    QString defaultButton;
    int questions = 0;
    QTimer poll;

    void answerNextWith(const QString& answer)
    {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            ++questions;
            asked = box->text();
            buttons.clear();
            defaultButton = box->defaultButton() ? ShellTest::visibleText(box->defaultButton()->text()) : QString();
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                buttons << ShellTest::visibleText(button->text());
                if (buttons.constLast() == answer)
                    chosen = button;
            }
            buttons.sort();
            if (chosen)
                chosen->click();
            else
                box->reject();
        });
        poll.start();
    }
};
