/*
 * Defines the numbered statements once, as a macro list, and derives from it both the id enum here
 * and the lookup table in the source file. Each row joins an id to a name, a kind, a parameter
 * count and a bit set of families. A family's handler first passes a statement to BeginDispatch,
 * runs its own case only on DISPATCH, and can call AnswerUnsupported for an id it has no case for.
 * The lookups take plain ids and accept ones outside the catalogue. Macro rows must stay in
 * ascending id order, which is checked at compile time.
 */
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "kelo/driver/statement.h"

namespace veltranova {
namespace kelo {
namespace driver {

// The statement catalogue shared by the agent and every UPS family: one row
// per named id, X(id, name, kind, parameters, families). Parameters is the
// count the statement takes (statement 97 takes 2 in the v2e family, see
// ParameterCount); families lists the marks of the families that carry it
// out (E v2e, O v2eODM, H HID, V3 v3, V1 v1, B borea, M MA, T Tavo; 0 for the
// management statements that the service answers). Ids 49, 95, 96, 135,
// 136, 139, 159, 161, 244, 310 and 333 have no name and no family.
#define KELO_STATEMENT_CATALOGUE(X) \
    X(  0, STMT_INPUT_VOLTAGE,                     QUERY,      0, E|O|H|V3|V1|B|M|T) \
    X(  1, STMT_OUTPUT_VOLTAGE,                    QUERY,      0, E|O|H|V3|V1|B|M|T) \
    X(  2, STMT_OUTPUT_LOAD,                       QUERY,      0, E|O|H|V3|V1|B|M|T) \
    X(  3, STMT_BATTERY_CAPACITY,                  QUERY,      0, E|O|H|V3|V1|B|M|T) \
    X(  4, STMT_BATTERY_VOLTAGE,                   QUERY,      0, E|O|H|V3|V1|B|M|T) \
    X(  5, STMT_TEMPERATURE,                       QUERY,      0, E|O|H|V1|B|M|T) \
    X(  6, STMT_INPUT_FREQUENCY,                   QUERY,      0, E|O|V1|B|M|T) \
    X(  7, STMT_OUTPUT_FREQUENCY,                  QUERY,      0, E|O|H|V1|B|M|T) \
    X(  8, STMT_RUNTIME,                           QUERY,      0, E|O|H|V3|V1|B|M|T) \
    X(  9, STMT_AUX_TIME,                          QUERY,      0, E|O|M) \
    X( 10, STMT_OUTPUT_CURRENT,                    QUERY,      0, E|O|M|T) \
    X( 11, STMT_POWER_FAILURE,                     QUERY,      0, E|O|H|V3|V1|B|M|T) \
    X( 12, STMT_BATTERY_LOW,                       QUERY,      0, E|O|H|V3|V1|B|M|T) \
    X( 13, STMT_CAPACITY_WARNING,                  QUERY,      0, E|O|H|M) \
    X( 14, STMT_ALARM_BEEPING,                     QUERY,      0, E|O|H|V1|B|M) \
    X( 15, STMT_TEST_IN_PROGRESS,                  QUERY,      0, E|O|H|V3|V1|B|M|T) \
    X( 16, STMT_SHUTDOWN_PENDING,                  QUERY,      0, E|O|H|V1|B|M) \
    X( 17, STMT_RESTORE_PENDING,                   QUERY,      0, E|O|H|V1|M) \
    X( 18, STMT_UPS_FAULT,                         QUERY,      0, E|O|V1|B|M) \
    X( 19, STMT_AVR_LEVEL,                         QUERY,      0, E|O|H|V3|V1|M) \
    X( 20, STMT_STATUS_FLAG_2_4,                   QUERY,      0, E|O|B) \
    X( 21, STMT_STATUS_FLAG_2_3,                   QUERY,      0, E|O|B) \
    X( 22, STMT_STATUS_FLAG_2_2,                   QUERY,      0, E|O|B) \
    X( 23, STMT_STATUS_FLAG_2_1,                   QUERY,      0, E|O|B|M) \
    X( 24, STMT_STATUS_FLAG_2_0,                   QUERY,      0, E|O|B|M) \
    X( 25, STMT_RESTORE_THRESHOLD_PENDING,         QUERY,      0, E|O|H) \
    X( 26, STMT_CHARGING,                          QUERY,      0, E|O|H|V3|V1|B|M|T) \
    X( 27, STMT_DISCHARGING,                       QUERY,      0, E|O|H|V3|V1|B|M|T) \
    X( 28, STMT_STATUS_FLAG_3_1,                   QUERY,      0, E|O|M) \
    X( 29, STMT_BATTERY_MISSING,                   QUERY,      0, E|O|H|V3|M|T) \
    X( 30, STMT_STATUS_FLAG_4_6,                   QUERY,      0, E|O|B|T) \
    X( 31, STMT_STATUS_FLAG_4_5,                   QUERY,      0, E|O|B|T) \
    X( 32, STMT_STATUS_FLAG_4_4,                   QUERY,      0, E|O|B|M|T) \
    X( 33, STMT_STATUS_FLAG_4_3,                   QUERY,      0, E|O|M|T) \
    X( 34, STMT_OVERLOAD,                          QUERY,      0, E|O|H|V3|V1|B|M) \
    X( 35, STMT_STATUS_FLAG_4_1,                   QUERY,      0, E|O|M) \
    X( 36, STMT_STATUS_FLAG_4_0,                   QUERY,      0, E|O|M) \
    X( 37, STMT_PROTOCOL_VERSION,                  QUERY,      0, E) \
    X( 38, STMT_RATED_VA,                          QUERY,      0, E|O|V3|V1|B|M|T) \
    X( 39, STMT_RATED_WATTS,                       QUERY,      0, E|O|H|V3|B|M) \
    X( 40, STMT_RATED_VOLTAGE,                     QUERY,      0, E|O|H|V3|V1|B|M|T) \
    X( 41, STMT_RATED_CURRENT,                     QUERY,      0, E|O|B|M) \
    X( 42, STMT_FREQ_BOUND_1,                      QUERY,      0, E|O|V1|B|M|T) \
    X( 43, STMT_FREQ_BOUND_2,                      QUERY,      0, E|O|B) \
    X( 44, STMT_FREQ_BOUND_3,                      QUERY,      0, E|O|B) \
    X( 45, STMT_FREQ_BOUND_4,                      QUERY,      0, E|O|V1|B|M|T) \
    X( 46, STMT_RATED_BATTERY_VOLTAGE,             QUERY,      0, E|O|H|V3|B|M) \
    X( 47, STMT_BATTERY_COUNT,                     QUERY,      0, E|O|B|M|T) \
    X( 48, STMT_BATTERY_RATING_3,                  QUERY,      0, E|O) \
    X( 50, STMT_BATTERY_RATING_5,                  QUERY,      0, E|O|M) \
    X( 51, STMT_BATTERY_RATING_6,                  QUERY,      0, E|O|M) \
    X( 52, STMT_MODEL_NAME,                        QUERY,      0, E|O|H|V3|V1|B|M|T) \
    X( 53, STMT_FIRMWARE_VERSION,                  QUERY,      0, E|O|H|V3|V1|B|M) \
    X( 54, STMT_SERIAL_NUMBER,                     QUERY,      0, E|O|V3) \
    X( 55, STMT_MANUFACTURER,                      QUERY,      0, E|O|H|M) \
    X( 56, STMT_OUTPUT_VOLTAGE_RANGE,              QUERY,      0, E|O|V3|V1|B) \
    X( 57, STMT_HIGH_TRANSFER_RANGE,               QUERY,      0, E|O|H|V3|V1|M) \
    X( 58, STMT_LOW_TRANSFER_RANGE,                QUERY,      0, E|O|H|V3|V1|M) \
    X( 59, STMT_BATTERY_THRESHOLD_RANGE,           QUERY,      0, E|O|H|V3|V1|M) \
    X( 60, STMT_SETTING_RANGE_60,                  QUERY,      0, E|O) \
    X( 61, STMT_BOOST_SUPPORTED,                   QUERY,      0, E|O|H|V1|M) \
    X( 62, STMT_BUCK_SUPPORTED,                    QUERY,      0, E|O|H|V1|M) \
    X( 63, STMT_FEATURE_FLAG_63,                   QUERY,      0, E|O|V1|B|M|T) \
    X( 64, STMT_FAULT_CODES,                       QUERY,      0, E|O|B) \
    X( 65, STMT_TEST_PERIOD,                       QUERY,      0, E|O|T) \
    X( 66, STMT_OUTPUT_VOLTAGE_SETTING,            QUERY,      0, E|O|V3|V1|B|M|T) \
    X( 67, STMT_OUTPUT_FREQUENCY_SETTING,          QUERY,      0, E|O|T) \
    X( 68, STMT_HIGH_TRANSFER_VOLTAGE,             QUERY,      0, E|O|H|V3|V1|B|M) \
    X( 69, STMT_LOW_TRANSFER_VOLTAGE,              QUERY,      0, E|O|H|V3|V1|B|M) \
    X( 70, STMT_BATTERY_THRESHOLD,                 QUERY,      0, E|O|H|V3|V1|M) \
    X( 71, STMT_RESTART_CAPACITY,                  QUERY,      0, E|H) \
    X( 72, STMT_RESTART_DELAY,                     QUERY,      0, E) \
    X( 73, STMT_FREQUENCY_TOLERANCE,               QUERY,      0, E|O) \
    X( 74, STMT_OVERLOAD_THRESHOLD,                QUERY,      0, E) \
    X( 75, STMT_SOFT_DOWN,                         QUERY,      0, E|O) \
    X( 76, STMT_ALARM_CONTROL,                     QUERY,      0, E|O|H|V3|V1|B|M) \
    X( 77, STMT_REBOOT,                            QUERY,      0, E|O) \
    X( 78, STMT_COLD_START,                        QUERY,      0, E|O|V1|M) \
    X( 79, STMT_AUTO_RESTART,                      QUERY,      0, E|O|V1|B|M) \
    X( 80, STMT_AVOID_EXHAUST,                     QUERY,      0, E|O) \
    X( 81, STMT_ENERGY_SAVE,                       QUERY,      0, E|O) \
    X( 82, STMT_FREQ_FOLLOWUP,                     QUERY,      0, E|O) \
    X( 83, STMT_SHORTED_RESTART,                   QUERY,      0, E|O) \
    X( 84, STMT_OVERLOAD_BYPASS,                   QUERY,      0, E|O) \
    X( 85, STMT_FORCED_BYPASS,                     QUERY,      0, E|O) \
    X( 86, STMT_OUTLET_SCHEDULE_TURN_OFF,          QUERY,      0, E|O|M) \
    X( 87, STMT_OUTLET_SCHEDULE_TURN_ON,           QUERY,      0, E|O|M) \
    X( 88, STMT_OUTLET_AUTOMATIC_TURN_OFF,         QUERY,      0, E|O) \
    X( 89, STMT_OUTLET_AUTOMATIC_TURN_ON,          QUERY,      0, E|O|M) \
    X( 90, STMT_OUTLET_STATE,                      QUERY,      0, E|O|M) \
    X( 91, STMT_OUTLET_SWITCHABLE,                 QUERY,      0, E|O|M) \
    X( 92, STMT_OUTLET_TURN_OFF_DELAY,             QUERY,      0, E|O|M) \
    X( 93, STMT_OUTLET_TURN_ON_DELAY,              QUERY,      0, E|O|M) \
    X( 94, STMT_OUTLET_THRESHOLD,                  QUERY,      0, E|O|M) \
    X( 97, STMT_SETUP_TEST_PERIOD,                 SETTING,    1, E|O|M|T) \
    X( 98, STMT_SETUP_OUTPUT_VOLTAGE,              SETTING,    1, E|O|V3|V1|B|M|T) \
    X( 99, STMT_SETUP_OUTPUT_FREQUENCY,            SETTING,    1, E|O|T) \
    X(100, STMT_SETUP_HIGH_TRANSFER,               SETTING,    1, E|O|H|V3|V1|M) \
    X(101, STMT_SETUP_LOW_TRANSFER,                SETTING,    1, E|O|H|V3|V1|M) \
    X(102, STMT_SETUP_BATTERY_THRESHOLD,           SETTING,    1, E|O|H|V3|V1|M) \
    X(103, STMT_SETUP_RESTART_CAPACITY,            SETTING,    1, E|H|M) \
    X(104, STMT_SETUP_RESTART_DELAY,               SETTING,    1, E|M) \
    X(105, STMT_SETUP_FREQUENCY_TOLERANCE,         SETTING,    1, E|O) \
    X(106, STMT_SETUP_OVERLOAD_THRESHOLD,          SETTING,    1, E) \
    X(107, STMT_SETUP_COLD_START,                  SETTING,    1, E|O|V1|M) \
    X(108, STMT_SETUP_AUTO_RESTART,                SETTING,    1, E|O|V1|B|M) \
    X(109, STMT_SETUP_ALARM,                       SETTING,    1, E|O|H|V3|V1|B|M) \
    X(110, STMT_SETUP_AVOID_EXHAUST,               SETTING,    1, E) \
    X(111, STMT_SETUP_ENERGY_SAVE,                 SETTING,    1, E) \
    X(112, STMT_SETUP_SOFT_DOWN,                   SETTING,    1, E) \
    X(113, STMT_SETUP_FREQ_FOLLOWUP,               SETTING,    1, E|O) \
    X(114, STMT_SETUP_OVERLOAD_BYPASS,             SETTING,    1, E|O) \
    X(115, STMT_SETUP_FORCED_BYPASS,               SETTING,    1, E|O) \
    X(116, STMT_SETUP_REBOOT,                      SETTING,    1, E) \
    X(117, STMT_SETUP_SHORTED_RESTART,             SETTING,    1, E) \
    X(118, STMT_SETUP_OUTLET_TURN_OFF_DELAY,       SETTING,    2, E|O|M) \
    X(119, STMT_SETUP_OUTLET_TURN_ON_DELAY,        SETTING,    2, E|O|M) \
    X(120, STMT_SETUP_OUTLET_THRESHOLD,            SETTING,    2, E|O|M) \
    X(121, STMT_BUZZER_TEST,                       COMMAND,    0, E|O|H|M) \
    X(122, STMT_MUTE_ALARM,                        COMMAND,    0, E|O|H|V1|B|M) \
    X(123, STMT_QUICK_TEST,                        COMMAND,    0, E|O|H|V3|V1|B|M|T) \
    X(124, STMT_BATTERY_CALIBRATION,               COMMAND,    0, E|O|H|V3|V1|B|M|T) \
    X(125, STMT_TIMED_BATTERY_TEST,                COMMAND,    1, E|O|B|M) \
    X(126, STMT_CANCEL_TEST,                       COMMAND,    0, E|O|H|V3|V1|B|M|T) \
    X(127, STMT_SLEEP,                             COMMAND,    1, E|O|H|V1|B|M) \
    X(128, STMT_TURN_OFF,                          COMMAND,    1, E|O|H|V3|V1|B|M) \
    X(129, STMT_TURN_ON,                           COMMAND,    1, E|O|H|M) \
    X(130, STMT_TURN_OFF_ON,                       COMMAND,    2, E|O|H|V3|V1|B|M) \
    X(131, STMT_CANCEL_SCHEDULE,                   COMMAND,    0, E|O|H|V1|B|M) \
    X(132, STMT_OUTLET_TURN_OFF,                   COMMAND,    2, E|O|M) \
    X(133, STMT_OUTLET_TURN_ON,                    COMMAND,    2, E|O|M) \
    X(134, STMT_OUTLET_CANCEL_SCHEDULE,            COMMAND,    1, E|O|M) \
    X(137, STMT_LIST_PROXIES,                      MANAGEMENT, 0, 0) \
    X(138, STMT_PROXY_NOT_FOUND,                   MANAGEMENT, 1, 0) \
    X(140, STMT_DETECT_LOW_FREQUENCY,              QUERY,      0, B) \
    X(141, STMT_DETECT_HIGH_FREQUENCY,             QUERY,      0, B) \
    X(142, STMT_BYPASS_LOW_VOLTAGE,                QUERY,      0, B) \
    X(143, STMT_BYPASS_HIGH_VOLTAGE,               QUERY,      0, B) \
    X(144, STMT_BYPASS_AUDIBLE,                    QUERY,      0, B) \
    X(145, STMT_BATTERY_MODE_AUDIBLE,              QUERY,      0, B) \
    X(146, STMT_MANUAL_BYPASS_AUDIBLE,             QUERY,      0, B) \
    X(147, STMT_MANUAL_BATTERY_MODE_AUDIBLE,       QUERY,      0, B) \
    X(148, STMT_BYPASS_WHEN_OFF,                   QUERY,      0, B) \
    X(149, STMT_SETUP_DETECT_LOW_FREQUENCY,        SETTING,    1, B) \
    X(150, STMT_SETUP_DETECT_HIGH_FREQUENCY,       SETTING,    1, B) \
    X(151, STMT_SETUP_BYPASS_LOW_VOLTAGE,          SETTING,    1, B) \
    X(152, STMT_SETUP_BYPASS_HIGH_VOLTAGE,         SETTING,    1, B) \
    X(153, STMT_SETUP_BYPASS_AUDIBLE,              SETTING,    1, B) \
    X(154, STMT_SETUP_BATTERY_MODE_AUDIBLE,        SETTING,    1, B) \
    X(155, STMT_SETUP_MANUAL_BYPASS_AUDIBLE,       SETTING,    1, B) \
    X(156, STMT_SETUP_MANUAL_BATTERY_MODE_AUDIBLE, SETTING,    1, B) \
    X(157, STMT_SETUP_BYPASS_WHEN_OFF,             SETTING,    1, B) \
    X(158, STMT_OUTPUT_OFF,                        QUERY,      0, E|O|H|B|M|T) \
    X(160, STMT_SETUP_BATTERY_MODE_OUTPUT_VOLTAGE, SETTING,    1, V1) \
    X(162, STMT_DETECT_LOW_FREQUENCY_RANGE,        QUERY,      0, B) \
    X(163, STMT_DETECT_HIGH_FREQUENCY_RANGE,       QUERY,      0, B) \
    X(164, STMT_BYPASS_LOW_VOLTAGE_RANGE,          QUERY,      0, B) \
    X(165, STMT_BYPASS_HIGH_VOLTAGE_RANGE,         QUERY,      0, B) \
    X(166, STMT_PROPERTY_ATTRIBUTES,               QUERY,      1, E|O|H|V3|V1|B|M|T) \
    X(167, STMT_EXT_CABINET_AMOUNT,                QUERY,      0, E|M) \
    X(168, STMT_BATTERY_RATING_7,                  QUERY,      0, E|O) \
    X(169, STMT_BATTERY_RATING_8,                  QUERY,      0, E|O) \
    X(170, STMT_BATTERY_RATING_9,                  QUERY,      0, E|O) \
    X(171, STMT_SETUP_EXT_CABINET_AMOUNT,          SETTING,    1, E|M) \
    X(172, STMT_OUTLET_CRITICAL_LOADED,            QUERY,      0, E|O|V1) \
    X(173, STMT_FULLY_CHARGED,                     QUERY,      0, E|O|H|V3|V1|B|M|T) \
    X(174, STMT_UPS_TYPE,                          QUERY,      0, E|O|H|V1|B|T) \
    X(175, STMT_VOLTAGE_SENSITIVITY,               QUERY,      0, E|O|H) \
    X(176, STMT_SETUP_VOLTAGE_SENSITIVITY,         SETTING,    1, E|O|H) \
    X(177, STMT_INDICATOR_TEST,                    COMMAND,    0, E|O) \
    X(178, STMT_TURN_ON_DELAY,                     QUERY,      0, E|O|T) \
    X(179, STMT_SETUP_TURN_ON_DELAY,               SETTING,    1, E|O|T) \
    X(180, STMT_TURN_ON_IMMEDIATELY,               COMMAND,    0, E) \
    X(181, STMT_BATTERY_REPLACED_DATE,             QUERY,      0, E|O|H|V3) \
    X(182, STMT_SETUP_BATTERY_REPLACED_DATE,       SETTING,    1, E|O|H|V3) \
    X(183, STMT_CONFIG_CHANGE_COUNT,               QUERY,      0, E|O|H|V3|T) \
    X(184, STMT_CONFIG_CHANGED_IDS,                QUERY,      1, E|O|H|V3|T) \
    X(185, STMT_BUZZER_TEST_SUPPORTED,             QUERY,      0, E|O|H) \
    X(186, STMT_FEATURE_FLAG_186,                  QUERY,      0, E|O) \
    X(187, STMT_TURN_ON_DELAY_SUPPORTED,           QUERY,      0, E|O) \
    X(188, STMT_MAX_SHUTDOWN_DELAY,                QUERY,      0, E|O|H|V3|V1|B) \
    X(189, STMT_MAX_RESTORE_DELAY,                 QUERY,      0, E|O|H|V3|V1|B) \
    X(190, STMT_TEST_RESULT,                       QUERY,      0, H|V3) \
    X(191, STMT_MAX_SLEEP_DELAY,                   QUERY,      0, H) \
    X(192, STMT_RUNTIME_LIMIT_EXPIRED,             QUERY,      0, E|O|H|V3) \
    X(193, STMT_ALARM_MUTED,                       QUERY,      0, E|O|V3) \
    X(194, STMT_STATUS_FLAG_5_3,                   QUERY,      0, E|O) \
    X(195, STMT_STATUS_FLAG_5_2,                   QUERY,      0, E|O|T) \
    X(196, STMT_STATUS_FLAG_5_1,                   QUERY,      0, E|O|T) \
    X(197, STMT_BYPASS_VOLTAGE_WINDOW_1,           QUERY,      0, E|O|T) \
    X(198, STMT_BYPASS_VOLTAGE_WINDOW_2,           QUERY,      0, E|O|T) \
    X(199, STMT_BYPASS_VOLTAGE_WINDOW_1_RANGE,     QUERY,      0, E|O) \
    X(200, STMT_BYPASS_VOLTAGE_WINDOW_2_RANGE,     QUERY,      0, E|O) \
    X(201, STMT_ECO_MODE,                          QUERY,      0, E|O) \
    X(202, STMT_ECO_MODE_RANGE,                    QUERY,      0, E|O) \
    X(203, STMT_MANUAL_BYPASS_MODE,                QUERY,      0, E|O|T) \
    X(204, STMT_WIRING_FAULT_DETECT,               QUERY,      0, E|O) \
    X(205, STMT_DRY_RELAY_FUNCTION,                QUERY,      0, E) \
    X(206, STMT_DRY_RELAY_FUNCTION_RANGE,          QUERY,      0, E) \
    X(207, STMT_GENERATOR_MODE,                    QUERY,      0, E|O) \
    X(208, STMT_SCREEN_SAVER,                      QUERY,      0, E|O) \
    X(209, STMT_SCREEN_SAVER_RANGE,                QUERY,      0, E|O) \
    X(210, STMT_QUALIFY_BYPASS,                    QUERY,      0, E|O) \
    X(211, STMT_QUALIFY_BYPASS_RANGE,              QUERY,      0, E|O) \
    X(212, STMT_BATTERY_TO_LINE_DELAY,             QUERY,      0, E|O) \
    X(213, STMT_BATTERY_TO_LINE_DELAY_RANGE,       QUERY,      0, E|O) \
    X(214, STMT_OUTLET_INFORMATION,                QUERY,      0, E) \
    X(215, STMT_SETUP_BYPASS_VOLTAGE_WINDOW,       SETTING,    2, E|O|T) \
    X(216, STMT_SETUP_ECO_MODE,                    SETTING,    1, E|O) \
    X(217, STMT_SETUP_MANUAL_BYPASS_MODE,          SETTING,    1, E|O|T) \
    X(218, STMT_SETUP_WIRING_FAULT_DETECT,         SETTING,    1, E|O) \
    X(219, STMT_SETUP_DRY_RELAY_FUNCTION,          SETTING,    2, E) \
    X(220, STMT_SETUP_GENERATOR_MODE,              SETTING,    1, E|O) \
    X(221, STMT_SETUP_SCREEN_SAVER,                SETTING,    1, E|O) \
    X(222, STMT_SETUP_QUALIFY_BYPASS,              SETTING,    1, E|O) \
    X(223, STMT_SETUP_BATTERY_TO_LINE_DELAY,       SETTING,    1, E|O) \
    X(224, STMT_DATE_TIME_SUPPORTED,               QUERY,      0, E|O) \
    X(225, STMT_SYNC_DATE_TIME,                    COMMAND,    0, E|O) \
    X(226, STMT_FEATURE_FLAG_226,                  QUERY,      0, E|O|H) \
    X(227, STMT_LCD_FIRMWARE_VERSION,              QUERY,      0, E|O|H) \
    X(228, STMT_USB_FIRMWARE_VERSION,              QUERY,      0, E|O|H) \
    X(229, STMT_CONST_229,                         QUERY,      0, T) \
    X(230, STMT_INPUT_CURRENT,                     QUERY,      0, T) \
    X(231, STMT_R3_22_24,                          QUERY,      0, T) \
    X(232, STMT_BYPASS_VOLTAGE,                    QUERY,      0, E|O|T) \
    X(233, STMT_BYPASS_FREQUENCY,                  QUERY,      0, E|O|T) \
    X(234, STMT_BYPASS_CURRENT,                    QUERY,      0, E|O|T) \
    X(235, STMT_R3_10_12,                          QUERY,      0, T) \
    X(236, STMT_R3_34_36,                          QUERY,      0, T) \
    X(237, STMT_R3_40_42,                          QUERY,      0, T) \
    X(238, STMT_R3_37_39,                          QUERY,      0, T) \
    X(239, STMT_R3_43_45,                          QUERY,      0, T) \
    X(240, STMT_R3_52_53,                          QUERY,      0, T) \
    X(241, STMT_I4_84,                             QUERY,      0, T) \
    X(242, STMT_I4_91,                             QUERY,      0, T) \
    X(243, STMT_I4_111,                            QUERY,      0, T) \
    X(245, STMT_R3_54,                             QUERY,      0, T) \
    X(246, STMT_I4_97,                             QUERY,      0, T) \
    X(247, STMT_I4_108,                            QUERY,      0, T) \
    X(248, STMT_I4_82_FLAG_A,                      QUERY,      0, T) \
    X(249, STMT_I4_82_FLAG_B,                      QUERY,      0, T) \
    X(250, STMT_I4_110,                            QUERY,      0, T) \
    X(251, STMT_I4_87,                             QUERY,      0, T) \
    X(252, STMT_I4_94,                             QUERY,      0, T) \
    X(253, STMT_MODULE_COUNT,                      QUERY,      0, T) \
    X(254, STMT_MODULE_FLAGS_1,                    QUERY,      0, T) \
    X(255, STMT_MODULE_FLAGS_2,                    QUERY,      0, T) \
    X(256, STMT_MODULE_FLAGS_3,                    QUERY,      0, T) \
    X(257, STMT_MODULE_FLAGS_4,                    QUERY,      0, T) \
    X(258, STMT_MODULE_FLAGS_5,                    QUERY,      0, T) \
    X(259, STMT_MODULE_FLAGS_6,                    QUERY,      0, T) \
    X(260, STMT_MODULE_FLAGS_7,                    QUERY,      0, T) \
    X(261, STMT_MODULE_FLAGS_8,                    QUERY,      0, T) \
    X(262, STMT_MODULE_FLAGS_9,                    QUERY,      0, T) \
    X(263, STMT_CONTROL_0F00,                      COMMAND,    0, T) \
    X(264, STMT_CONTROL_F000,                      COMMAND,    0, T) \
    X(265, STMT_U305,                              QUERY,      0, T) \
    X(266, STMT_U306,                              QUERY,      0, T) \
    X(267, STMT_U375_BITS_10_11,                   QUERY,      0, T) \
    X(268, STMT_U375_BITS_6_7,                     QUERY,      0, T) \
    X(269, STMT_U312,                              QUERY,      0, T) \
    X(270, STMT_U313,                              QUERY,      0, T) \
    X(271, STMT_U314,                              QUERY,      0, T) \
    X(272, STMT_U318,                              QUERY,      0, T) \
    X(273, STMT_U319,                              QUERY,      0, T) \
    X(274, STMT_U317,                              QUERY,      0, T) \
    X(275, STMT_U307,                              QUERY,      0, T) \
    X(276, STMT_U315,                              QUERY,      0, T) \
    X(277, STMT_U316,                              QUERY,      0, T) \
    X(278, STMT_U381,                              QUERY,      0, T) \
    X(279, STMT_U382,                              QUERY,      0, T) \
    X(280, STMT_U383,                              QUERY,      0, T) \
    X(281, STMT_U373,                              QUERY,      0, T) \
    X(282, STMT_U374,                              QUERY,      0, T) \
    X(283, STMT_U303,                              QUERY,      0, T) \
    X(284, STMT_U301,                              QUERY,      0, T) \
    X(285, STMT_SETUP_U305,                        SETTING,    1, T) \
    X(286, STMT_SETUP_U306,                        SETTING,    1, T) \
    X(287, STMT_SETUP_U375_BITS_10_11,             SETTING,    1, T) \
    X(288, STMT_SETUP_U375_BITS_6_7,               SETTING,    1, T) \
    X(289, STMT_SETUP_U312,                        SETTING,    1, T) \
    X(290, STMT_SETUP_U313,                        SETTING,    1, T) \
    X(291, STMT_SETUP_U314,                        SETTING,    1, T) \
    X(292, STMT_SETUP_U318,                        SETTING,    1, T) \
    X(293, STMT_SETUP_U319,                        SETTING,    1, T) \
    X(294, STMT_SETUP_U317,                        SETTING,    1, T) \
    X(295, STMT_SETUP_U307,                        SETTING,    1, T) \
    X(296, STMT_SETUP_U315,                        SETTING,    1, T) \
    X(297, STMT_SETUP_U316,                        SETTING,    1, T) \
    X(298, STMT_SETUP_U381,                        SETTING,    1, T) \
    X(299, STMT_SETUP_U382,                        SETTING,    1, T) \
    X(300, STMT_SETUP_U383,                        SETTING,    1, T) \
    X(301, STMT_SETUP_U373,                        SETTING,    1, T) \
    X(302, STMT_SETUP_U374,                        SETTING,    1, T) \
    X(303, STMT_SETUP_U303,                        SETTING,    1, T) \
    X(304, STMT_SETUP_U301,                        SETTING,    1, T) \
    X(305, STMT_SETUP_U311,                        SETTING,    1, T) \
    X(306, STMT_I4_85,                             QUERY,      0, T) \
    X(307, STMT_I4_112,                            QUERY,      0, T) \
    X(308, STMT_I4_86,                             QUERY,      0, T) \
    X(309, STMT_I4_95,                             QUERY,      0, T) \
    X(311, STMT_I4_93,                             QUERY,      0, T) \
    X(312, STMT_I4_89,                             QUERY,      0, T) \
    X(313, STMT_I4_90,                             QUERY,      0, T) \
    X(314, STMT_I4_99,                             QUERY,      0, T) \
    X(315, STMT_I4_101,                            QUERY,      0, T) \
    X(316, STMT_MODULE_FLAGS_10,                   QUERY,      0, T) \
    X(317, STMT_TAVO_VALUE_317,                    QUERY,      0, T) \
    X(318, STMT_U304,                              QUERY,      0, T) \
    X(319, STMT_SETUP_U304,                        SETTING,    1, T) \
    X(320, STMT_BYPASS_FREQUENCY_TOLERANCE,        QUERY,      0, E|O) \
    X(321, STMT_SETUP_BYPASS_FREQUENCY_TOLERANCE,  SETTING,    1, E|O) \
    X(322, STMT_BYPASS_FREQUENCY_TOLERANCE_RANGE,  QUERY,      0, E|O) \
    X(323, STMT_BATTERY_REPLACED_DATE_VALUE,       QUERY,      0, E|O|V3) \
    X(324, STMT_BATTERY_PACK_TYPE,                 QUERY,      0, E|O) \
    X(325, STMT_SETUP_BATTERY_PACK_TYPE,           SETTING,    1, E|O) \
    X(326, STMT_PROTOCOL_FAMILY,                   QUERY,      0, E|O|H|V1|B|T) \
    X(327, STMT_CABINET_COUNT_RANGE,               QUERY,      0, E|O) \
    X(328, STMT_RECONNECTING,                      MANAGEMENT, 0, 0) \
    X(329, STMT_OUTLET_LIST_A,                     QUERY,      0, E|O) \
    X(330, STMT_OUTLET_LIST_B,                     QUERY,      0, E|O) \
    X(331, STMT_ENERGY_CONSUMPTION,                QUERY,      0, E) \
    X(332, STMT_TEST_PERIOD_2,                     QUERY,      0, E) \
    X(334, STMT_FAULT_TEXT,                        QUERY,      0, E) \
    X(335, STMT_MULTI_DRY_RELAY,                   QUERY,      0, E) \
    X(336, STMT_BATTERY_PACK_QUANTITY_1,           QUERY,      0, E) \
    X(337, STMT_BATTERY_PACK_QUANTITY_2,           QUERY,      0, E) \
    X(338, STMT_BATTERY_PACK_QUANTITY_3,           QUERY,      0, E) \
    X(339, STMT_EXT_MODULE_COUNT,                  QUERY,      0, E) \
    X(340, STMT_EXT_MODULE_INFO_1,                 QUERY,      1, E) \
    X(341, STMT_EXT_MODULE_INFO_2,                 QUERY,      1, E) \
    X(342, STMT_EXT_MODULE_INFO_3,                 QUERY,      1, E) \
    X(343, STMT_EXT_MODULE_INFO_4,                 QUERY,      1, E) \
    X(344, STMT_EXT_MODULE_EQUALIZING_1,           QUERY,      1, E) \
    X(345, STMT_EXT_MODULE_EQUALIZING_2,           QUERY,      1, E) \
    X(346, STMT_EXT_MODULE_EQUALIZING_3,           QUERY,      1, E) \
    X(347, STMT_EXT_MODULE_EQUALIZING_4,           QUERY,      1, E) \
    X(348, STMT_EXT_MODULE_EQUALIZING_5,           QUERY,      1, E) \
    X(349, STMT_EXT_MODULE_PACK_1,                 QUERY,      1, E) \
    X(350, STMT_EXT_MODULE_PACK_2,                 QUERY,      1, E) \
    X(351, STMT_EXT_MODULE_PACK_3,                 QUERY,      1, E) \
    X(352, STMT_EXT_MODULE_PACK_4,                 QUERY,      1, E) \
    X(353, STMT_EXT_MODULE_PACK_5,                 QUERY,      1, E) \
    X(354, STMT_EXT_MODULE_PACK_6,                 QUERY,      1, E) \
    X(355, STMT_MODULE_STATUS_VALID,               QUERY,      0, E) \
    X(356, STMT_INT_MODULE_INFO_1,                 QUERY,      0, E) \
    X(357, STMT_INT_MODULE_INFO_2,                 QUERY,      0, E) \
    X(358, STMT_INT_MODULE_INFO_3,                 QUERY,      0, E) \
    X(359, STMT_INT_MODULE_INFO_4,                 QUERY,      0, E) \
    X(360, STMT_INT_MODULE_EQUALIZING_1,           QUERY,      0, E) \
    X(361, STMT_INT_MODULE_EQUALIZING_2,           QUERY,      0, E) \
    X(362, STMT_INT_MODULE_EQUALIZING_3,           QUERY,      0, E) \
    X(363, STMT_INT_MODULE_EQUALIZING_4,           QUERY,      0, E) \
    X(364, STMT_INT_MODULE_EQUALIZING_5,           QUERY,      0, E) \
    X(365, STMT_INT_MODULE_PACK_1,                 QUERY,      0, E) \
    X(366, STMT_INT_MODULE_PACK_2,                 QUERY,      0, E) \
    X(367, STMT_INT_MODULE_PACK_3,                 QUERY,      0, E) \
    X(368, STMT_INT_MODULE_PACK_4,                 QUERY,      0, E) \
    X(369, STMT_INT_MODULE_PACK_5,                 QUERY,      0, E) \
    X(370, STMT_INT_MODULE_PACK_6,                 QUERY,      0, E) \
    X(371, STMT_SETUP_BATTERY_PACK_QUANTITIES,     SETTING,    2, E) \
    X(372, STMT_REQUERY_BATTERY,                   COMMAND,    1, E) \
    X(373, STMT_BATTERY_MODULE_UPDATE_TIME,        QUERY,      0, E) \
    X(374, STMT_OUTLET_RUNTIME_THRESHOLD,          QUERY,      0, E) \
    X(375, STMT_SETUP_OUTLET_RUNTIME_THRESHOLD,    SETTING,    2, E) \
    X(376, STMT_STATUS_TAG_J,                      QUERY,      0, E) \
    X(377, STMT_STATUS_TAG_E,                      QUERY,      0, E) \
    X(378, STMT_TEST_PERIOD_3,                     QUERY,      0, E) \
    X(379, STMT_RUNTIME_THRESHOLD_RANGE,           QUERY,      0, E|H) \
    X(380, STMT_SETUP_RUNTIME_THRESHOLD,           SETTING,    1, E|H|V3) \
    X(381, STMT_RUNTIME_THRESHOLD,                 QUERY,      0, E|H|V3) \
    X(382, STMT_UPS_EVENT_CODES,                   QUERY,      0, E|O)

// Statement ids.
enum StatementId : std::uint32_t {
// Uses only id and name and drops the other three arguments. That is why the family marks such as
// E or V3 need no declaration in this header: they vanish in this expansion and only have to exist
// where the table rows are built. The enum is unscoped, so the names can be used directly as
// integers, as the override table in the source file does with STMT_SETUP_TEST_PERIOD.
#define KELO_STATEMENT_ID(id, name, kind, params, families) name = id,
    // Each row becomes one enumerator with an explicit value, so X(97, STMT_SETUP_TEST_PERIOD,
    // ...) yields STMT_SETUP_TEST_PERIOD = 97 and the gaps in the numbering need no placeholder.
    // C++ allows two enumerators with the same value, so a repeated id would compile here; the
    // ascending-order assertion in the source file is what stops it. Changing an id here changes
    // the number that a request line has to carry for that statement.
    KELO_STATEMENT_CATALOGUE(KELO_STATEMENT_ID)
#undef KELO_STATEMENT_ID
};

// The catalogue covers the ids 0 to STMT_LAST_ID.
constexpr std::uint32_t STMT_LAST_ID = 382;
// Ids start at 0, so 382 as the last one makes 383 entries; this is the size of an array, not a
// valid index. STMT_LAST_ID is written by hand and not derived from the macro. A new row 383
// therefore needs STMT_LAST_ID raised to 383, the asserted row count raised to 373, and the last
// dispatched id raised for each family that carries it out; otherwise the build fails or the new
// id is answered as unsupported.
constexpr std::size_t STMT_ID_COUNT = STMT_LAST_ID + 1;

// Describes what a statement is for; it does not steer the dispatch. BeginDispatch decides from
// the family bits and the parameter checks, so changing a row's kind alone does not change which
// families accept it. The macro rows name these enumerators without their scope, and the table
// expansion puts StatementKind:: in front, so renaming one means renaming it in the rows too.
enum class StatementKind : std::uint8_t {
    // Stays first so that its value is 0, which makes a value-initialised entry UNUSED. No macro
    // row uses it: the table builder gives it to the ids left without a row, such as 49 or 244.
    // Their family set is 0, so a handler that receives one answers with its unsupported status,
    // unless its parameter check names the id. Ids 95 and 96 show this: v2e asks one parameter for
    // them, answering 4 without it and 3 with it.
    UNUSED,      // an id without name that no one carries out
    // A query can still need parameters. Ids 166, 184 and 340 to 354 take one each, so code that
    // builds requests should ask ParameterCount and not infer zero from the kind.
    QUERY,       // returns a value the family holds (or asks the UPS for)
    // Each row of this kind takes at least one parameter. Two are needed for 118 to 120, 215, 219,
    // 371 and 375, and also for 97 in the v2e family, whose row says 1.
    SETTING,     // changes a UPS setting; no value
    // The parameter count varies from none to two: 123 takes none, 128 takes one and 130 takes
    // two. Id 180 even depends on the family, with 0 in its row and 1 for v2e. Running one of
    // these twice may act twice, so a caller should not treat it like a repeatable query.
    COMMAND,     // starts an action on the UPS; no value
    // The rows are 137, 138 and 328, all with an empty family set. They have to be answered before
    // a family's handler sees them: BeginDispatch would settle 137 as unsupported, which is status
    // 3 in seven families and status 0 without values in v3. Row 138 takes one parameter, but no
    // family's check lists it, so RequiredParameters gives 0 for it.
    MANAGEMENT,  // answered by the service for proxy id -1
};

// The UPS families that carry out statements.
enum StatementFamily : std::uint8_t {
    // Value 0, bit 1. Dispatches up to 382 and is the one family with parameter overrides, for 97
    // and 180. Ids 334 to 378 are marked for it alone, so a change to those rows leaves the other
    // families untouched. Its check list is split around 97: the neighbours need one parameter, 97
    // needs two. A request for 97 with a single parameter is thus answered with status 4 here,
    // while the other families that carry it out accept it.
    FAMILY_V2E,     // E
    // Value 1, bit 2. Shares the last id 382 with v2e but not its whole set: 71, 72, 180 and 331,
    // for instance, are not marked for it. Its check covers 95 to 117 as one range, including ids
    // it does not carry out. Id 110 shows the effect: without a parameter the answer is 4, with
    // one it is 3. Id 180 is outside its checks, so it answers 3 whatever the parameters.
    FAMILY_V2EODM,  // O
    // Value 2, bit 4. The one family whose profile leaves statements untouched while the proxy is
    // in error, so its handler must pass the real state as proxyInError; the argument defaults to
    // false, and the rule then never applies. This test comes before the parameter check, so a
    // statement with missing parameters also comes back unchanged in that state. Dispatch ends at
    // 381, and 191 is marked for this family alone.
    FAMILY_HID,     // H
    // Value 3, bit 8. An id it does not carry out is answered with status 0 and empty results, not
    // with 3. Id 5 is such a case: the caller sees success without a value. Code that must tell
    // this from a real result has to ask IsCarriedBy, or test whether values arrived. The
    // parameter check still comes first, so 127 without a parameter answers 4 even here. Dispatch
    // ends at 381.
    FAMILY_V3,      // 3
    // Value 4, bit 16. Dispatches up to 326 and is the only family marked for 160, which needs one
    // parameter. The highest id in its check list is 166, so later ids pass without a minimum. Its
    // range 127 to 129 also holds 129, which it does not carry out: that id answers 4 without a
    // parameter and 3 with one.
    FAMILY_V1,      // 1
    // Value 5, bit 32. Ids 140 to 157 and 162 to 165 are marked for this family alone; of these,
    // the settings 149 to 157 need one parameter each. Its check stops at 128 where v1 goes on to
    // 129, so 129 without a parameter answers 3 here but 4 in v1. Such differences belong to the
    // separate lists and should not be evened out when one of them is edited.
    FAMILY_BOREA,   // B
    // Value 6, bit 64. Has the lowest dispatch limit, 173. An id above it, such as 174, answers 3
    // even if a row were marked for this family, because the limit is tested along with the mark.
    // Marking a later row for it therefore has no effect until its profile's limit is raised too.
    FAMILY_MA,      // M
    // Value 7, bit 128, the highest bit that a uint8_t holds. Apart from the unnamed 244 and 310,
    // ids 235 to 319 are marked for this family alone. Its settings 285 to 305 and 319 need one
    // parameter, and 215 needs two. Dispatch ends at 326.
    FAMILY_TAVO,    // T
    // Not a family but the number of them, 8; it sizes the profile and parameter tables and is the
    // bound for a valid family value. A new family goes directly before it, so that existing
    // values and bits stay put, and needs a profile row in the same position, a mark constant and
    // its own checks. With eight bits taken, a ninth family would also need a type wider than
    // uint8_t for the family sets.
    FAMILY_COUNT,
};

// Gives each family its own bit, so that a row can hold a set of them: v2e is 1, v2eODM is 2, and
// E|O is 3. It is constexpr because the catalogue rows are built at compile time. The argument
// must be below FAMILY_COUNT, which IsCarriedBy makes sure of before it calls this.
constexpr std::uint8_t FamilyBit(StatementFamily family)
{
    // The shift is done in unsigned int and then narrowed. Tavo gives 1 << 7 = 128, which still
    // fits; a value of 8 would give 256, and the cast would cut that to 0, a set that matches no
    // row.
    return static_cast<std::uint8_t>(1u << family);
}

// An aggregate filled by position, both from the macro rows and from the placeholder for gaps.
// Reordering or inserting a field means changing both initialisers in the source file. Entries are
// constants with static lifetime, so a pointer from FindStatement stays valid for the whole run
// and must not be freed.
struct CatalogueEntry {
    // Equals the entry's index in the full catalogue, for gaps as well, so code that holds only a
    // pointer to an entry can still tell which id it is.
    std::uint32_t id;
    // Points to a string literal made from the enumerator's spelling, so it needs no release and
    // changes when the enumerator is renamed. Test it for null before printing or building a
    // std::string: FindStatement(49) returns an entry, not nullptr, yet its name is null.
    const char* name;      // nullptr for an UNUSED id
    // UNUSED goes together with a null name and an empty family set. An empty set alone does not
    // prove it, since MANAGEMENT rows have one too.
    StatementKind kind;
    // The count for families without an override. It is not what the dispatch enforces: that
    // minimum comes from RequiredParameters, which can be 0 where this is not. Id 125 takes 1, but
    // the HID check does not list it, so HID answers it as unsupported even with no parameters.
    std::uint8_t params;   // parameters it takes (see ParameterCount)
    // Marks are joined with |, so H|V3 on row 190 is 4 + 8 = 12, and a row with all eight marks is
    // 255. Setting a bit lets BeginDispatch return DISPATCH for that family, so the family's
    // handler needs a case for the id; the parameter minimum has to be added to the checks
    // separately.
    std::uint8_t families; // FamilyBit of each family that carries it out
};

// The whole catalogue, indexed by id (0..STMT_LAST_ID); made at compile time.
const std::array<CatalogueEntry, STMT_ID_COUNT>& StatementCatalogue();
// The row of id; nullptr above STMT_LAST_ID.
const CatalogueEntry* FindStatement(std::uint32_t id);
// The name of id ("STMT_INPUT_VOLTAGE"); nullptr for an unused or unknown id.
const char* StatementName(std::uint32_t id);
// The family's mark in the catalogue: 'E', 'O', 'H', '3', '1', 'B', 'M', 'T'.
char FamilyMark(StatementFamily family);

// True when the family carries out id.
bool IsCarriedBy(std::uint32_t id, StatementFamily family);
// The parameters id takes in the family (0 for an unknown id).
std::uint32_t ParameterCount(std::uint32_t id, StatementFamily family);
// The fewest parameters the family's parameter check lets through for id
// (0 for an id it does not check). The check lists are the families' own
// and also name ids that they do not carry out.
std::uint32_t RequiredParameters(StatementFamily family, std::uint32_t id);
// The highest id the family dispatches; ids above it are unsupported.
std::uint32_t LastDispatchedId(StatementFamily family);
// The status of an id the family has no case for: DRV_ERR_NOT_SUPPORTED, or
// DRV_ERR_SUCCESS (with no values) in the v3 family.
std::uint32_t UnsupportedStatus(StatementFamily family);

// The common frame of a family's statement handler.
enum class DispatchStep {
    // Nothing in the statement has been written, so its status is whatever it held on arrival; a
    // fresh Statement holds 0, which alone does not show that the operation ran. For example, id
    // 400 comes back like this from each family, even with no parameters. The handler should run
    // its case neither here nor after SETTLED. In the second case the answer is already complete,
    // and writing to the statement again would overwrite the refusal.
    UNTOUCHED,  // hand the statement back as it came (id above STMT_LAST_ID,
                // or a HID proxy already in error)
    SETTLED,    // answered: too few parameters (status 4) or an id the family
                // does not carry out (UnsupportedStatus), no values
    DISPATCH,   // status set to 0: the family carries out its case
};

// Applies, in order: an id above STMT_LAST_ID is untouched; in the HID
// family an untouched statement also when proxyInError; the status is set to
// 0; the family's parameter check (RequiredParameters); an id beyond
// LastDispatchedId or not carried out by the family is unsupported.
DispatchStep BeginDispatch(StatementFamily family, Statement& statement, bool proxyInError = false);
// Answers a statement the family has no case for: UnsupportedStatus, no values.
void AnswerUnsupported(StatementFamily family, Statement& statement);

}  // namespace driver
}  // namespace kelo
}  // namespace veltranova
