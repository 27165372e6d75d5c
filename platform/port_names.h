#pragma once
// What the desktop calls a serial device, for the port list:
//   a USB adapter: the product name it reports ("CP2102 USB to UART Bridge
//     Controller"), else vendor and model from the USB ID database
//     ("Prolific Technology, Inc. PL2303 Serial Port"), else "USB 串口";
//   a pseudo-terminal: the program that serves it ("instrument-sim",
//     "socat"), found by the master side it holds, else "伪终端";
//   a network port (rfc2217://HOST:PORT): "网络串口 HOST:PORT";
//   anything else, the built-in UARTs: "通讯端口".
// The port list appends " (COMn)".
//
// The facts come from udev (libudev): the device's properties from the udev
// database, where udev runs, and the USB device's own "product" and
// "manufacturer" from sysfs, which containers without udev still have.
#include <map>
#include <string>

// Properties of one device: udev's (ID_MODEL_ENC, ID_VENDOR_FROM_DATABASE,
// ...) plus "usb.product" and "usb.manufacturer" from the USB device above
// it; for a pseudo-terminal "pty.server", the name of the program that
// holds its master side. Empty when the file is not a character device that sysfs knows.
using DeviceProperties = std::map<std::string, std::string>;

DeviceProperties ReadDeviceProperties(const std::string& deviceFile);

// The name (UTF-8, without the port number) of the device file
// `deviceFile` (resolved, e.g. /dev/ttyUSB0) with the properties `props`.
// Names are one line of at most 80 bytes.
std::string DeviceDisplayName(const std::string& deviceFile, const DeviceProperties& props);

// Both of the above, in code page 936 like every text of the port list.
std::string SerialDeviceName(const std::string& deviceFile);
