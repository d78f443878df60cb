// The Java faces of the driver: the native methods start, request and stop of
// the agent's class com.veltranovasystems.kelo.agent.core.converse.DriverTransaction.
//
// Texts cross as one byte per UTF-16 unit: each unit's low byte on the way in
// (no UTF-8), each byte's own value 0 to 255 on the way out. Nothing thrown
// leaves these functions.
#include <jni.h>

#include <string>
#include <vector>

#include "kelo/driver/driver.h"
#include "kelo/driver/talk2driver.h"

namespace {

const char* const APPEND_NAME = "append";
const char* const APPEND_SIGNATURE = "(Ljava/lang/String;)Ljava/lang/StringBuffer;";

// The string's units, released when it goes.
class StringUnits {
public:
    StringUnits(JNIEnv* env, jstring text)
        : m_env(env), m_text(text), m_units(text != nullptr ? env->GetStringChars(text, nullptr) : nullptr) {}
    ~StringUnits() {
        if (m_units != nullptr) {
            m_env->ReleaseStringChars(m_text, m_units);
        }
    }
    StringUnits(const StringUnits&) = delete;
    StringUnits& operator=(const StringUnits&) = delete;

    const jchar* Units() const { return m_units; }

private:
    JNIEnv* const m_env;
    const jstring m_text;
    const jchar* const m_units;
};

// The bytes of a Java string: the low 8 bits of each unit, in order. False
// when the VM hands no units.
bool Narrow(JNIEnv* env, jstring text, std::string& bytes) {
    const StringUnits units(env, text);
    if (units.Units() == nullptr) {
        return false;
    }
    const jsize count = env->GetStringLength(text);
    bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(units.Units()[i] & 0xFF);
    }
    return true;
}

// Appends the answer to the StringBuffer, one unit per byte. False when it
// could not be appended.
bool AppendAnswer(JNIEnv* env, jobject buffer, const std::string& answer) {
    // One spare unit, so that an empty answer still hands the VM a valid
    // pointer.
    std::vector<jchar> units(answer.size() + 1, 0);
    for (std::size_t i = 0; i < answer.size(); ++i) {
        units[i] = static_cast<jchar>(static_cast<unsigned char>(answer[i]));
    }
    const jstring text = env->NewString(units.data(), static_cast<jsize>(answer.size()));
    if (text == nullptr) {
        return false;
    }
    const jclass type = env->GetObjectClass(buffer);
    const jmethodID append = type != nullptr ? env->GetMethodID(type, APPEND_NAME, APPEND_SIGNATURE) : nullptr;
    if (append != nullptr) {
        // The buffer it returns is not used.
        env->CallObjectMethod(buffer, append, text);
    }
    env->DeleteLocalRef(text);
    return append != nullptr;
}

}  // namespace

extern "C" {

// 1 when a driver runs afterwards (also when it ran already); 0 when the
// location cannot be obtained or the driver cannot be created.
JNIEXPORT jint JNICALL Java_com_veltranovasystems_kelo_agent_core_converse_DriverTransaction_start(JNIEnv* env,
                                                                                                     jobject,
                                                                                                     jstring location) {
    try {
        std::string bytes;
        if (!Narrow(env, location, bytes)) {
            return 0;
        }
        using veltranova::kelo::driver::CreateOutcome;
        return veltranova::kelo::driver::CreateTheDriver(bytes) != CreateOutcome::FAILED ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// 1 when the answer was appended to the StringBuffer; 0 when the request
// cannot be obtained (nothing is sent or appended), when there is no buffer
// or when appending failed.
JNIEXPORT jint JNICALL Java_com_veltranovasystems_kelo_agent_core_converse_DriverTransaction_request(
    JNIEnv* env, jobject, jstring request, jobject answerBuffer) {
    try {
        if (answerBuffer == nullptr) {
            return 0;
        }
        std::string bytes;
        if (!Narrow(env, request, bytes)) {
            return 0;
        }
        std::string answer;
        Talk2Driver::Instance().Act(bytes, answer);
        return AppendAnswer(env, answerBuffer, answer) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Deletes the driver when one runs; always 1.
JNIEXPORT jint JNICALL Java_com_veltranovasystems_kelo_agent_core_converse_DriverTransaction_stop(JNIEnv*, jobject) {
    try {
        veltranova::kelo::driver::DeleteTheDriver();
    } catch (...) {
    }
    return 1;
}

}  // extern "C"
