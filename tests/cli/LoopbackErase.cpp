// kestro-erase as built, but fetching its network from the address and digest
// the test gives in KESTRO_TEST_MODEL_URL and KESTRO_TEST_MODEL_SHA256 (a
// loopback server): the download and install paths of the program, with its
// own signal handling, without the published file.

#include "EraseMain.h"

#include <QByteArray>
#include <QUrl>

#include <cstdlib>

int main(int argc, char** argv)
{
    const char* url = std::getenv("KESTRO_TEST_MODEL_URL");
    const char* digest = std::getenv("KESTRO_TEST_MODEL_SHA256");
    const LamaSource source { QUrl(QString::fromUtf8(url ? url : "")), QByteArray(digest ? digest : "").toLower(), 0 };
    return EraseMain::run(argc, argv, source);
}
