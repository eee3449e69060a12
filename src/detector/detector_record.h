// The online detector record embedded in every tracker.
// Placeholder until the detector lands: it only has to be zero-initialisable.
#ifndef KEM_DETECTOR_RECORD_H
#define KEM_DETECTOR_RECORD_H

struct svm_online_detector {
    int reserved;
};

#endif
