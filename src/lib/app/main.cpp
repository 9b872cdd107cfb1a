// The program's entry: everything happens in run.
#include "lib/app/run.h"
#include "icon_assets.h"
#include "page_assets.h"

int main(int argc, char** argv) { return orvane::run(page_assets(), icon_assets(), argc, argv); }
