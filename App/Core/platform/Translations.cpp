// Installing the program's and Qt's catalogues for a locale.

#include "platform/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <vector>

namespace Translations {

void install(const QLocale& locale)
{
    // Kept for the life of the process: the application only borrows them.
    static std::vector<std::unique_ptr<QTranslator>> installed;
    for (const std::unique_ptr<QTranslator>& translator : installed)
        QCoreApplication::removeTranslator(translator.get());
    installed.clear();

    const auto add = [](std::unique_ptr<QTranslator> translator) {
        QCoreApplication::installTranslator(translator.get());
        installed.push_back(std::move(translator));
    };
    // Searched last to first: the user's language before the English forms.
    auto english = std::make_unique<QTranslator>();
    if (english->load(QStringLiteral(":/i18n/kestro_en.qm")))
        add(std::move(english));
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(
            locale, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        add(std::move(qt));
    auto own = std::make_unique<QTranslator>();
    if (own->load(locale, QStringLiteral("kestro"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        add(std::move(own));
}

} // namespace Translations
