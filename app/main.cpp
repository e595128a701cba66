// Lumenfield: the scanning application.
#include "console_lines.h"
#include "imaging_start.h"
#include "lumenfield_app.h"

#include <QApplication>

#include <vips/vips.h>

// libvips is started before the QApplication exists; if it fails, the process exits with status 1
// and makes no application.
int main(int argc, char** argv)
{
    if (!lumenfield::startImaging(argv[0])) {
        lumenfield::printErrorLine("Lumenfield: cannot start libvips");
        return 1;
    }
    QApplication application(argc, argv);
    int status = 0;
    {
        // The app lives in its own block, so it is destroyed once the event loop ends and before
        // vips_shutdown runs.
        lumenfield::LumenfieldApp app;
        app.start();
        status = QApplication::exec();
    }
    vips_shutdown();
    return status;
}
