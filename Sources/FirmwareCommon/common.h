#ifndef FIRMWARECOMMON_COMMON_H
#define FIRMWARECOMMON_COMMON_H
/* Codes that host and unit firmware agree on: feature switches, reboot targets, event log
 * identifiers, error codes of failure answers, driver identifiers, activity states and motion
 * sensor modes. The values are fixed by the firmware. Shared with the firmware, so plain C:
 * unscoped enumerations whose underlying type is int. */

#ifdef __cplusplus
#define FW_COMMON_INT_ENUM : int
#else
#define FW_COMMON_INT_ENUM
#endif

/* The 32 feature switches: the index the single-feature command carries. */
typedef enum FeatureFlagIndex FW_COMMON_INT_ENUM {
    INDEX_FEATURE_TIMED_IDENTIFY = 0,
    INDEX_FEATURE_IDLE_SHUTDOWN = 1,
    INDEX_FEATURE_SENSOR_TEST = 2,
    INDEX_FEATURE_DEBUG_MESSAGES = 3,
    INDEX_FEATURE_LIVE_USB = 4,
    INDEX_FEATURE_LIVE_BT = 5,
    INDEX_FEATURE_RECORD = 6,
    INDEX_FEATURE_ENTER_BT_OTA_MODE = 7,
    INDEX_FEATURE_FREQ_MEAS = 8,
    INDEX_FEATURE_EVENT_LOGGER = 9,
    INDEX_FEATURE_LED_ALIVE_DEVCOLOR = 10,
    INDEX_FEATURE_LED_RECORDING = 11,
    INDEX_FEATURE_LED_SAMPLING = 12,
    INDEX_FEATURE_LED_ALIVE_BLINK = 13,
    INDEX_FEATURE_LED_BT_ACTIVITY = 14,
    INDEX_FEATURE_LED_IDENTIFY = 15,
    INDEX_FEATURE_REC_ON_TIME = 16,
    INDEX_FEATURE_DISABLE_CHARGING = 17,
    INDEX_FEATURE_BTLE_ADVERTISING = 18,
    INDEX_FEATURE_BT_ENABLED = 19,
    INDEX_FEATURE_RECORDING_PAUSABLE = 20,
    INDEX_FEATURE_BTLE_HR_SLEEPABLE = 21,
    INDEX_FEATURE_COM_TEST = 22,
    INDEX_FEATURE_POWER_MANAGER = 23,
    INDEX_FEATURE_SAMPLE = 24,
    INDEX_FEATURE_STREAM_TIMEOUT = 25,
    INDEX_FEATURE_DORI_ALWAYS_ACTIVE = 26,
    INDEX_FEATURE_DORI_ROLE = 27,
    INDEX_FEATURE_DORI_TIMEMASTER = 28,
    INDEX_FEATURE_SYNC_ON_START = 29,
    INDEX_FEATURE_CHARGE_ANIMATION = 30,
    INDEX_FEATURE_LOW_POWER_MODE = 31,
} FeatureFlagIndex;

/* Each switch's bit in the feature word: 1 shifted left by its index. Only the low 32 bits of
 * the 64-bit feature words carry features; the bit of index 31 is the negative int below, so a
 * 64-bit word is built from these values taken as unsigned 32-bit numbers. */
typedef enum DeviceFeatures FW_COMMON_INT_ENUM {
    FEATURE_TIMED_IDENTIFY = 1,
    FEATURE_IDLE_SHUTDOWN = 2,
    FEATURE_SENSOR_TEST = 4,
    FEATURE_DEBUG_MESSAGES = 8,
    FEATURE_LIVE_USB = 16,
    FEATURE_LIVE_BT = 32,
    FEATURE_RECORD = 64,
    FEATURE_ENTER_BT_OTA_MODE = 128,
    FEATURE_FREQ_MEAS = 256,
    FEATURE_EVENT_LOGGER = 512,
    FEATURE_LED_ALIVE_DEVCOLOR = 1024,
    FEATURE_LED_RECORDING = 2048,
    FEATURE_LED_SAMPLING = 4096,
    FEATURE_LED_ALIVE_BLINK = 8192,
    FEATURE_LED_BT_ACTIVITY = 16384,
    FEATURE_LED_IDENTIFY = 32768,
    FEATURE_REC_ON_TIME = 65536,
    FEATURE_DISABLE_CHARGING = 131072,
    FEATURE_BTLE_ADVERTISING = 262144,
    FEATURE_BT_ENABLED = 524288,
    FEATURE_RECORDING_PAUSABLE = 1048576,
    FEATURE_BTLE_HR_SLEEPABLE = 2097152,
    FEATURE_COM_TEST = 4194304,
    FEATURE_POWER_MANAGER = 8388608,
    FEATURE_SAMPLE = 16777216,
    FEATURE_STREAM_TIMEOUT = 33554432,
    FEATURE_DORI_ALWAYS_ACTIVE = 67108864,
    FEATURE_DORI_ROLE = 134217728,
    FEATURE_DORI_TIMEMASTER = 268435456,
    FEATURE_SYNC_ON_START = 536870912,
    FEATURE_CHARGE_ANIMATION = 1073741824,
    FEATURE_LOW_POWER_MODE = (-2147483647 - 1),
} DeviceFeatures;

/* What the unit restarts into (16-bit payload of the reboot command). */
typedef enum RebootCodes FW_COMMON_INT_ENUM {
    REBOOT_FIRMWARE = 0,
    REBOOT_BOOTLOADER = 1,
} RebootCodes;

/* Identifiers of the entries of the unit's event log; one bit each. */
typedef enum EventIDs FW_COMMON_INT_ENUM {
    EVENT_DEVICE_BOOTED = 1,
    EVENT_HW_TEST_FINISHED = 2,
    EVENT_RECORDING = 4,
    EVENT_POWERMAN_STATE = 8,
    EVENT_BTLE_STATE = 16,
    EVENT_BATTERY = 32,
    EVENT_MPU_MODE = 64,
    EVENT_INTERRUPT_PIN = 128,
    EVENT_SPI = 256,
} EventIDs;

/* The signed byte after the failure tag of a refusal. */
typedef enum FW_ERROR_CODES FW_COMMON_INT_ENUM {
    COMMAND_RESULT_SUCCESS = 0,
    ERROR_ALREADY_RECORDING = -1,
    ERROR_PARTLY_FAILED = -2,
    ERROR_BASE_FREQ_INVALID = -3,
    ERROR_NOT_SAMPLING = -4,
    ERROR_TRACK_NOT_ADDED = -5,
    ERROR_LOW_BATTERY = -6,
    ERROR_DELETE_FLASH_PAGE = -7,
    ERROR_GET_FLASH_PAGE = -8,
    ERROR_COMMAND_NOT_IMPLEMENTED = -9,
    ERROR_READ_SETTINGS_FAILED = -10,
    ERROR_TRACK_DATA_NOT_AVAILABLE = -11,
    ERROR_FLASH_ADDRESS = -12,
    ERROR_ALREADY_UPLOADING = -13,
    ERROR_INCORRECT_ARGUMENT_LENGTH = -14,
    ERROR_NO_MESSAGE_FOUND = -15,
    ERROR_ALREADY_SAMPLING = -16,
    ERROR_INVALID_POWERMAN_ID = -17,
    ERROR_BTLE_NOT_IDLE = -18,
    ERROR_START_TIME_INVALID = -19,
    ERROR_DEVICE_NOT_IDLE = -20,
    ERROR_MESSAGE_NOT_UNDERSTOOD = -21,
} FW_ERROR_CODES;

/* The firmware's drivers; each value is the first channel identifier of its range. */
typedef enum DriverIDs FW_COMMON_INT_ENUM {
    DRIVER_MPU9250 = 0x100,
    DRIVER_MS5637 = 0x200,
    DRIVER_GPIO = 0x300,
    DRIVER_LIS331DL = 0x400,
    DRIVER_DW1000 = 0x500,
    DRIVER_BLE = 0x600,
    DRIVER_K77 = 0x700,
    DRIVER_USER_INPUT = 0x800,
    DRIVER_KQOMP = 0x900,
    DRIVER_MOBILE = 0xA00,
    DRIVER_DSP = 0x8000,
} DriverIDs;

/* Power-management state of a unit (argument of EVENT_POWERMAN_STATE entries). */
typedef enum ActivityStates FW_COMMON_INT_ENUM {
    Sleeping = 0,
    Active = 1,
    AboutToSleep = 2,
    DeepSleep = 3,
} ActivityStates;

/* Mode of the motion sensor (argument of EVENT_MPU_MODE entries). */
typedef enum MPU_MODES FW_COMMON_INT_ENUM {
    MPU_MODE_MOTION_IRQ = 0,
    MPU_MODE_SAMPLING = 1,
} MPU_MODES;

#undef FW_COMMON_INT_ENUM

#endif /* FIRMWARECOMMON_COMMON_H */
