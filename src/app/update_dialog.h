#pragma once

class QWidget;

namespace brimvale::app {

// The modal "update installed" dialog. It cannot be dismissed from outside;
// its button, or any other way it closes, ends the process with code 0.
void showUpdateDialogAndExit(QWidget* screen);

} // namespace brimvale::app
