// Runs the Khronos glTF validator on one .gltf or .glb file and prints its
// counts and messages; exits 0 only when it reports no error and no warning.
//
//   NODE_PATH=<folder holding gltf-validator> node validate.js file
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

const file = process.argv[2];
const dir = path.dirname(file);
validator
    .validateBytes(new Uint8Array(fs.readFileSync(file)), {
        uri: path.basename(file),
        externalResourceFunction: (uri) =>
            new Promise((resolve, reject) => {
                fs.readFile(path.join(dir, decodeURIComponent(uri)), (err, data) =>
                    err ? reject(err.toString()) : resolve(new Uint8Array(data)));
            }),
    })
    .then((report) => {
        const issues = report.issues;
        console.log(`errors ${issues.numErrors} warnings ${issues.numWarnings} infos ${issues.numInfos} hints ${issues.numHints}`);
        for (const m of issues.messages) console.log(`${m.severity} ${m.code} ${m.pointer || ''} ${m.message}`);
        process.exit(issues.numErrors || issues.numWarnings ? 1 : 0);
    })
    .catch((error) => {
        console.log(`validator failed: ${error}`);
        process.exit(1);
    });
