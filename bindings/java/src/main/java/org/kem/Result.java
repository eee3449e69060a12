package org.kem;

/**
 * One tracked object in one frame: its identifier, its box (right edge clamped
 * to the frame's last column), whether the track holds, and the confidence
 * (classic mode: 100 while tracked, else 0; accurate mode: graded 0-100, 0
 * when lost).
 */
public record Result(int id, Box box, boolean tracked, int confidence) {
}
