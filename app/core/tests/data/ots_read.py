#!/usr/bin/env python3
"""Reads a proof file with the OpenTimestamps library's strict reader and prints, as JSON, its
digest and every attestation with the commitment it covers. Exits non-zero when it cannot."""
import json
import sys

from opentimestamps.core.notary import BitcoinBlockHeaderAttestation, PendingAttestation
from opentimestamps.core.serialize import BytesDeserializationContext
from opentimestamps.core.timestamp import DetachedTimestampFile

with open(sys.argv[1], "rb") as f:
    ctx = BytesDeserializationContext(f.read())
proof = DetachedTimestampFile.deserialize(ctx)
ctx.assert_eof()
found = []
for msg, a in proof.timestamp.all_attestations():
    if isinstance(a, PendingAttestation):
        found.append({"kind": "pending", "uri": a.uri, "msg": msg.hex()})
    elif isinstance(a, BitcoinBlockHeaderAttestation):
        found.append({"kind": "bitcoin", "height": a.height, "msg": msg.hex()})
    else:
        found.append({"kind": "other", "msg": msg.hex()})
found.sort(key=lambda x: (x["kind"], x["msg"]))
print(json.dumps({"digest": proof.file_digest.hex(), "attestations": found}))
