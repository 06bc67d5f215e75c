#!/usr/bin/python3
"""Writes Standard MIDI Files with mido, an implementation independent of the page's reader.

Reads a JSON list of file descriptions on stdin and prints a JSON list of their bytes in Base64.
A file: {"type": 0|1|2, "ticks_per_beat": int, "tracks": [[event, ...], ...]}.
An event: {"tick": absolute tick, "msg": message type, ...fields} or {"tick": ..., "meta": meta type, ...fields};
events of a track may come in any order (a stable sort by tick puts them in place).
"""
import base64
import io
import json
import sys

import mido


def message(event):
    fields = {k: v for k, v in event.items() if k not in ('tick', 'msg', 'meta')}
    if 'meta' in event:
        return mido.MetaMessage(event['meta'], **fields)
    if event['msg'] == 'sysex':
        fields['data'] = tuple(fields.get('data', ()))
    return mido.Message(event['msg'], **fields)


def track(events):
    out = mido.MidiTrack()
    last = 0
    for event in sorted(events, key=lambda e: e['tick']):
        out.append(message(event).copy(time=event['tick'] - last))
        last = event['tick']
    return out


def file_bytes(desc):
    midi = mido.MidiFile(type=desc['type'], ticks_per_beat=desc['ticks_per_beat'])
    for events in desc['tracks']:
        midi.tracks.append(track(events))
    buffer = io.BytesIO()
    midi.save(file=buffer)
    return base64.b64encode(buffer.getvalue()).decode('ascii')


def main():
    json.dump([file_bytes(desc) for desc in json.load(sys.stdin)], sys.stdout)


if __name__ == '__main__':
    main()
