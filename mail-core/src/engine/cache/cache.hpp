#pragma once
// Everything of the cache database in one include.

#include "engine/cache/account_rows.hpp"
#include "engine/cache/auto_replied.hpp"
#include "engine/cache/bodies.hpp"
#include "engine/cache/contacts.hpp"
#include "message/envelope.hpp"
#include "engine/cache/envelopes.hpp"
#include "engine/cache/events.hpp"
#include "engine/cache/folder_state.hpp"
#include "engine/cache/known_folders.hpp"
#include "engine/cache/left_marked.hpp"
#include "engine/cache/pop_seen.hpp"
#include "engine/cache/schema.hpp"
