// The recall overlay as the running application has it: the controller over the supervisor's
// socket and the one hot-key store, the recording supervisor and the root view over
// VantorelServices' models with the permission state they share, the settings shown inside the
// overlay, the permission guide and the tray wired to it. The delegate starts it at launch and stops it at quit.
// GUI thread only.
#pragma once

namespace vantorel::app_overlay {

void startRecallOverlay();
void stopRecallOverlay();

}  // namespace vantorel::app_overlay
