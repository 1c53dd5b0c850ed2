#pragma once
#include <QObject>

namespace media {

// The process-wide audio session: the output volume the program's sound plays at, 0 (silent)
// to 1 (full), as the device's volume buttons or a swipe set it.
class AudioSession : public QObject {
    Q_OBJECT
public:
    static AudioSession &shared();
    static constexpr float kDefaultVolume = 0.5f;

    // The current hardware output volume.
    float outputVolume() const { return m_volume; }
    // Values outside 0...1 are clamped.
    void setOutputVolume(float volume);

signals:
    void outputVolumeChanged(float volume);

private:
    AudioSession() = default;
    float m_volume = kDefaultVolume;
};

} // namespace media
