"""Prints a track file's tags as mutagen reads them, as one JSON object with the same keys
for every format: title, artist, album, year, genre, track, total, the four ReplayGain texts,
and the front cover's MIME type and bytes (hex)."""
import json
import struct
import sys

import mutagen.aiff
import mutagen.asf
import mutagen.flac
import mutagen.id3
import mutagen.mp4
import mutagen.oggopus
import mutagen.oggvorbis

RG = ["REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN",
      "REPLAYGAIN_ALBUM_PEAK"]
path = sys.argv[1]
kind = path.rsplit(".", 1)[-1].lower()
out = {}


def first(v):
    return v[0] if isinstance(v, list) and v else v


def vorbis(f, pictures):
    t = f.tags
    for key, name in [("title", "TITLE"), ("artist", "ARTIST"), ("album", "ALBUM"),
                      ("year", "DATE"), ("genre", "GENRE"), ("track", "TRACKNUMBER"),
                      ("total", "TRACKTOTAL")] + [(k, k) for k in RG]:
        if name in t:
            out[key] = first(t[name])
    for p in pictures:
        if p.type == 3:
            out["mime"], out["picture"] = p.mime, p.data.hex()


def id3(tags):
    out["version"] = "2.%d" % tags.version[1]
    for key, fid in [("title", "TIT2"), ("artist", "TPE1"), ("album", "TALB"),
                     ("genre", "TCON"), ("year", "TYER"), ("year", "TDRC")]:
        if fid in tags:
            out[key] = str(tags[fid].text[0])
    if "TRCK" in tags:
        n, _, total = str(tags["TRCK"].text[0]).partition("/")
        out["track"], out["total"] = n, total
    for k in RG:
        if "TXXX:" + k in tags:
            out[k] = str(tags["TXXX:" + k].text[0])
    for frame in tags.getall("APIC"):
        if frame.type == 3:
            out["mime"], out["picture"] = frame.mime, frame.data.hex()


if kind in ("ogg", "oga"):
    f = mutagen.oggvorbis.OggVorbis(path)
    import base64
    vorbis(f, [mutagen.flac.Picture(base64.b64decode(b))
               for b in f.tags.get("METADATA_BLOCK_PICTURE", [])])
elif kind == "opus":
    f = mutagen.oggopus.OggOpus(path)
    import base64
    vorbis(f, [mutagen.flac.Picture(base64.b64decode(b))
               for b in f.tags.get("METADATA_BLOCK_PICTURE", [])])
elif kind == "flac":
    f = mutagen.flac.FLAC(path)
    vorbis(f, f.pictures)
    out["comment_pictures"] = len(f.tags.get("METADATA_BLOCK_PICTURE", []))
elif kind in ("m4a", "mp4"):
    t = mutagen.mp4.MP4(path).tags
    for key, atom in [("title", "\xa9nam"), ("artist", "\xa9ART"), ("album", "\xa9alb"),
                      ("year", "\xa9day"), ("genre", "\xa9gen")]:
        if atom in t:
            out[key] = first(t[atom])
    if "trkn" in t:
        out["track"], out["total"] = [str(x) for x in t["trkn"][0]]
    for k in RG:
        atom = "----:com.apple.iTunes:" + k
        if atom in t:
            out[k] = bytes(t[atom][0]).decode("utf-8")
    if "covr" in t:
        c = t["covr"][0]
        out["mime"] = {mutagen.mp4.MP4Cover.FORMAT_JPEG: "image/jpeg",
                       mutagen.mp4.MP4Cover.FORMAT_PNG: "image/png"}.get(c.imageformat, "?")
        out["picture"] = bytes(c).hex()
elif kind == "wma":
    t = mutagen.asf.ASF(path).tags
    for key, name in [("title", "Title"), ("artist", "Author"), ("album", "WM/AlbumTitle"),
                      ("year", "WM/Year"), ("genre", "WM/Genre"),
                      ("track", "WM/TrackNumber")] + [(k, k) for k in RG]:
        if name in t:
            out[key] = str(t[name][0].value)
    for attr in t.get("WM/Picture", []):
        # type byte, data size, MIME and description in UTF-16 ending in two zero bytes, data
        raw = attr.value
        size = struct.unpack_from("<I", raw, 1)[0]
        pos = 5
        texts = []
        for _ in range(2):
            end = pos
            while raw[end:end + 2] != b"\0\0":
                end += 2
            texts.append(raw[pos:end].decode("utf-16-le"))
            pos = end + 2
        if raw[0] == 3:
            out["mime"], out["picture"] = texts[0], raw[pos:pos + size].hex()
elif kind in ("aif", "aiff"):
    id3(mutagen.aiff.AIFF(path).tags)
elif kind == "mp3":
    id3(mutagen.id3.ID3(path, translate=False))
print(json.dumps(out))
