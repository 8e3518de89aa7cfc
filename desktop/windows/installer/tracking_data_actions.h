#ifndef DESKTOP_WINDOWS_INSTALLER_TRACKING_DATA_ACTIONS_H_
#define DESKTOP_WINDOWS_INSTALLER_TRACKING_DATA_ACTIONS_H_

#include <string>

class Settings;

// What the campaign's tracking data asks of the installation, applied to |settings|: with both
// "utm.defbr" and "utm.fsce" (texts) the default-browser and statistics choices are taken from them
// and the installation runs at once; "uuid" becomes the installation id. True when the installation
// is to run at once. Data that is not a JSON object (as the payload carries it) changes nothing.
bool ApplyTrackingDataActions(const std::string& tracking_data, Settings* settings);

#endif  // DESKTOP_WINDOWS_INSTALLER_TRACKING_DATA_ACTIONS_H_
