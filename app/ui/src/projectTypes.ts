// Project records as the library and the frame read them from the core's replies.

/** One project, as "projects", "newproject" and a folder check's `info` give it. */
export interface ProjectSummary {
  path: string;
  name: string;
  archived?: boolean;
  checkpoints?: number;
  words?: number;
  cuts?: number;
  updated_ms?: number | null;
  created_ms?: number | null;
  error?: string | null;
}

/** The "checkproject" reply. */
export interface ProjectCheck {
  path: string;
  exists: boolean;
  is_project: boolean;
  managed: boolean;
  why?: string | null;
  info?: ProjectSummary | null;
}
