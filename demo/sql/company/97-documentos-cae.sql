-- Document outputs and general routes: an electronic talonario whose CAE is asked for after the
-- voucher is stored, one voucher of it still without CAE and one annulled (its next number 3),
-- background-task records of two users, and the company's mail settings.
INSERT INTO GVA43 (TALONARIO, COMPROB, DESCRIP, TIPO, SUCURSAL, PROXIMO, EDITA_NRO, DOC_ELECTR,
                   CONT_FISCA, DESTINO, NRO_DESDE, NRO_HASTA, FECHA_VTO, MET_CON_DE,
                   COMPROBANTE_CREDITO) VALUES
  (12, 'FAC', 'Facturas B (CAE posterior)', 'B', 12, '0JG26COFQT0LJ1IW', 0, 1, 0, 'I', 1,
   99999999, NULL, 'D', 0);

INSERT INTO GVA12 (T_COMP, N_COMP, TALONARIO, TCOMP_IN_V, COD_CLIENT, FECHA_EMIS, ESTADO, IMPORTE,
                   IMPORTE_GR, IMPORTE_IV, IMPORTE_EX, CAICAE, CAICAE_VTO, DOC_ELECTR, COND_VTA,
                   CAT_IVA, MON_CTE, COTIZ, COD_VENDED, NRO_DE_LIS) VALUES
  ('FAC', 'B0001200000001', 12, 'FC', '000002', '20241202 00:00:00', 'PEN', 121, 100, 21, 0,
   NULL, NULL, 1, 2, 'CF', 1, 1, 'V1', 1),
  ('FAC', 'B0001200000002', 12, 'FC', '000002', '20241203 00:00:00', 'ANU', 60.5, 50, 10.5, 0,
   NULL, NULL, 1, 2, 'CF', 1, 1, 'V1', 1);
INSERT INTO GVA42 (T_COMP, N_COMP, COD_ALICUO, NETO_GRAV, PORCENTAJE, IMPORTE) VALUES
  ('FAC', 'B0001200000001', 1, 100, 21, 21),
  ('FAC', 'B0001200000002', 1, 50, 21, 10.5);

UPDATE OVGateDB_Perfil SET talonarios = talonarios || ', 12' WHERE codigo_perfil = 1;

INSERT INTO OVGateDB_Tarea2Plano (guid, sistema, proceso, descripcion, estado, usuario, resultado,
                                  mensaje, fecha_envio, fecha_inicio, fecha_fin) VALUES
  ('5b0c7f4e-0000-4000-8000-000000000001', 'VENTAS', 'PDF', 'PDF de facturas de noviembre',
   'Finalizado', 'SUPERVISOR', 'OK', 'Proceso correcto', '20241201 09:00:00',
   '20241201 09:00:01', '20241201 09:05:00'),
  ('5b0c7f4e-0000-4000-8000-000000000002', 'VENTAS', 'PDF', 'PDF de facturas de diciembre',
   'En proceso', 'SUPERVISOR', '', '', '20241210 09:00:00', '20241210 09:00:01', NULL),
  ('5b0c7f4e-0000-4000-8000-000000000003', 'VENTAS', 'MAIL', 'Envío de resúmenes',
   'Finalizado', 'VENDEDOR', 'Error', 'Sin configuración de correo', '20241205 18:00:00',
   '20241205 18:00:01', '20241205 18:00:02'),
  ('5b0c7f4e-0000-4000-8000-000000000004', 'VENTAS', 'MAIL', 'Envío de avisos', 'En proceso',
   'VENDEDOR', '', '', '20241211 18:00:00', '20241211 18:00:01', NULL);

UPDATE OVGateDB_Param SET
  SMTP_Host = 'smtp.demo.example',
  SMTP_Port = 587,
  SMTP_User = 'ventas@demo.example',
  -- The stored form of 'clave-smtp-demo'.
  SMTP_Password = 'D5ECA07894740706186EF17023C446',
  SMTP_FromAddress = 'ventas@demo.example',
  SMTP_Login = 1,
  SMTP_UsaSSL = 1
WHERE ID = 1;
