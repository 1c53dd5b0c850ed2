/*
 * Keeps the shared output volume within 0...1 and signals each change.
 */
#include "platform/media/AudioSession.h"

#include <algorithm>
#include <cmath>

namespace media {

AudioSession &AudioSession::shared()
{
    static AudioSession *session = new AudioSession;
    return *session;
}

void AudioSession::setOutputVolume(float volume)
{
    // A NaN would pass std::clamp unchanged.
    if (std::isnan(volume))
        return;
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (volume == m_volume)
        return;
    m_volume = volume;
    emit outputVolumeChanged(volume);
}

} // namespace media
