#pragma once
// One Linux sysfs GPIO pin: export, direction and value through the files below the GPIO
// root ("/sys/class/gpio" unless the environment variable VELKOR_GPIO_ROOT or the setting
// "Hospital/GpioSysfsRoot" names another tree, e.g. on another board or in tests).

#include <QString>
#include <string>

class GPIOClass
{
public:
    GPIOClass();                      // pin "4"
    explicit GPIOClass(std::string gnum);

    int export_gpio();
    int unexport_gpio();
    int setdir_gpio(std::string dir);
    // Writes "1" or "0"; returns 0 on success, -1 when the value file cannot be written.
    int setval_gpio(bool val);
    int setval_gpio_string(std::string val);
    // Reads the level: "0" when the file holds 0, "1" for anything else.
    int getval_gpio(std::string& val);
    std::string get_gpionum() const { return gpionum; }

    // The GPIO sysfs root in use (no trailing slash).
    static QString sysfsRoot();

private:
    QString pinPath(const char* file) const;
    int fail(const char* what) const;

    std::string gpionum;
    QString root;
};
