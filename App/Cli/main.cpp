/*
 * Passes the arguments and the standard LamaSource to EraseMain and returns its exit code.
 */
#include "EraseMain.h"

int main(int argc, char** argv)
{
    return EraseMain::run(argc, argv, LamaSource::standard());
}
