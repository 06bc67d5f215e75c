#!/usr/bin/env python3
"""Reads Standard MIDI Files with mido and prints them as JSON, one entry per file given.

Each entry: {"type", "ticks_per_beat", "tracks"}; each track is a list of its messages with their
absolute tick in "tick" and mido's fields (type, note, velocity, channel, tempo, name, text, ...).
"""
import json
import sys

import mido


def read(path):
    midi = mido.MidiFile(path)
    tracks = []
    for track in midi.tracks:
        tick = 0
        messages = []
        for msg in track:
            tick += msg.time
            fields = msg.dict()
            fields.pop("time", None)
            fields["tick"] = tick
            messages.append(fields)
        tracks.append(messages)
    return {"type": midi.type, "ticks_per_beat": midi.ticks_per_beat, "tracks": tracks}


if __name__ == "__main__":
    json.dump([read(path) for path in sys.argv[1:]], sys.stdout)
